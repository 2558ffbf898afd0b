# The FTP client and the fixtures that start the local servers; ours uploads
# the big files as a process of its own, like curl.
target_link_libraries(${name} PRIVATE tovrenza_ftp test_support)
target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bare_upload.cpp)
add_executable(upload_client ${CMAKE_CURRENT_SOURCE_DIR}/upload_client.cpp)
target_link_libraries(upload_client PRIVATE tovrenza_ftp)
add_dependencies(${name} upload_client)
