# tovrenza_platform_sources(VAR GLOB): the files matching GLOB that belong to
# the target system: a name ending in Posix.cpp is the Linux side of a unit,
# one ending in Win32.cpp its Windows side, any other is shared.
function(tovrenza_platform_sources var pattern)
  file(GLOB sources CONFIGURE_DEPENDS ${pattern})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "Posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "Win32\\.cpp$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# tovrenza_layer(NAME [DEPENDS libs...]): a static library of every .cpp in the
# calling folder for the target system, linking the layers below PUBLIC. An
# empty folder gives an interface library, so layers above can already name it.
function(tovrenza_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS")
  tovrenza_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS})
  endif()
endfunction()

# tovrenza_own_network(TARGET): the target's tests (and their listing) run in
# a network namespace of their own, where the system allows one
# (tests/support/in_own_network.cpp). The Windows build runs all its tests in
# one such namespace instead (scripts/windows): wine's server holds their sockets.
set(TOVRENZA_OWN_NETWORK ${CMAKE_BINARY_DIR}/bin/in_own_network)
function(tovrenza_own_network target)
  if(WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${TOVRENZA_OWN_NETWORK})
  add_dependencies(${target} in_own_network)
endfunction()

# tovrenza_tests(LAYER [LIBS libs...] [HEADERS headers...] [LABELS labels...]
# [ONLY files...] [FILTER gtest-filter] [LOCK resource]): tests_<layer> from
# every test_*.cpp in the calling folder (or the ONLY ones); HEADERS are
# precompiled too; LABELS go on each of its tests (ctest -L / -LE); FILTER
# picks the tests that CTest runs (as --gtest_filter does); LOCK is a
# resource none of them shares with another test at the same time.
function(tovrenza_tests layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER;LOCK" "LIBS;HEADERS;LABELS;ONLY")
  tovrenza_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(arg_ONLY)
    list(TRANSFORM arg_ONLY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(tests_${layer} ${sources})
  target_link_libraries(tests_${layer} PRIVATE ${arg_LIBS} GTest::gmock GTest::gtest_main)
  # Test code need not be fast, only quick to build: unoptimised, the
  # framework's headers compiled once for every test program alike.
  target_compile_options(tests_${layer} PRIVATE -O0)
  tovrenza_own_network(tests_${layer})
  if(arg_HEADERS)
    target_precompile_headers(tests_${layer} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${arg_HEADERS})
  elseif(TARGET tests_platform AND NOT layer STREQUAL "platform")
    target_precompile_headers(tests_${layer} REUSE_FROM tests_platform)
  else()
    target_precompile_headers(tests_${layer} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(TARGET test_support)
    target_link_libraries(tests_${layer} PRIVATE test_support)
  endif()
  set(labels)
  if(arg_LABELS)
    set(labels LABELS "${arg_LABELS}")
  endif()
  set(filter)
  if(arg_FILTER)
    set(filter TEST_FILTER "${arg_FILTER}")
  endif()
  set(lock)
  if(arg_LOCK)
    set(lock RESOURCE_LOCK ${arg_LOCK})
  endif()
  # A desk's screen (the offscreen default of 800 x 600 is smaller than the form).
  gtest_discover_tests(tests_${layer} DISCOVERY_TIMEOUT 60 ${filter}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_SOURCE_DIR}/tests/support/offscreen_screen.json"
    ${labels} ${lock})
endfunction()
