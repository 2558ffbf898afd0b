# The program itself and curl, as processes; the local pyftpdlib server from
# the tests' support.
target_link_libraries(${name} PRIVATE tovrenza_platform test_support)
target_compile_definitions(${name} PRIVATE TOVRENZA_APP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/app/fixtures")
add_dependencies(${name} tovrenza)
