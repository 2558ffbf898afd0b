# The FTP client and the fixtures that start the local servers.
target_link_libraries(${name} PRIVATE tovrenza_ftp test_support)
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bare_upload.cpp)
