# The window and the launcher of the local pyftpdlib server.
target_link_libraries(${name} PRIVATE tovrenza_cli tovrenza_window test_support)
target_compile_definitions(${name} PRIVATE TOVRENZA_APP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/app/fixtures")
