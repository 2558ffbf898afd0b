target_link_libraries(${name} PRIVATE tovrenza_socket)
