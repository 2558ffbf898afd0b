# The FTP client, the fixtures that start the local servers and the vsftpd launcher.
target_link_libraries(${name} PRIVATE tovrenza_ftp test_support)
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/vsftpd_server.cpp)
