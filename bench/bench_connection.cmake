target_link_libraries(${name} PRIVATE tovrenza_connection)
add_dependencies(${name} ws2_32)
