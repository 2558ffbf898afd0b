target_link_libraries(${name} PRIVATE tovrenza_connection)
# The loopback listener the tests' peers use as well.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/loopback.cpp)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
