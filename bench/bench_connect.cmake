# The socket layer, and the loopback listener the tests' peers use as well.
target_link_libraries(${name} PRIVATE tovrenza_socket test_support)
