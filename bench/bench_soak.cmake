# The window and the launcher of the local pyftpdlib server.
target_link_libraries(${name} PRIVATE tovrenza_app test_support)
target_compile_definitions(${name} PRIVATE TOVRENZA_APP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/app/fixtures")
