target_link_libraries(${name} PRIVATE tovrenza_socket)
add_dependencies(${name} ws2_32)
