# The Windows build (cmake/mingw-w64-x86_64.cmake): the layers that have a
# Windows side, the program pair with the native window (no Qt here), and
# their tests, which run under the cross-compiling emulator (wine).
# GoogleTest is built for the target from Debian's sources.
enable_language(RC)
set(TOVRENZA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TOVRENZA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

add_subdirectory(src/platform)
add_subdirectory(src/core)
add_subdirectory(src/socket)
add_subdirectory(src/connection)
add_subdirectory(src/tls)
add_subdirectory(src/ftp)
add_subdirectory(src/app)
add_subdirectory(tests)
