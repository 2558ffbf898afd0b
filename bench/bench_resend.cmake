# The program's own --resend, run as a process, against curl; the local
# pyftpdlib server and the run's certificates from the tests' support.
target_link_libraries(${name} PRIVATE tovrenza_records test_support)
target_compile_definitions(${name} PRIVATE TOVRENZA_APP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/app/fixtures")
add_dependencies(${name} tovrenza)
