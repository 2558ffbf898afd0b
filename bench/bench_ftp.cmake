# The FTP client, the fixtures that start the local servers, and the socket
# library it loads at run time.
target_link_libraries(${name} PRIVATE tovrenza_ftp test_support)
add_dependencies(${name} ws2_32)
