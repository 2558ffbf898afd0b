# TOVRENZA_PACKAGE_VERSION, the version of the package and of --version: a
# build from a checkout carries its commit, <version>+git<commits>.<hash>, so
# that a newer build installs over an older one (the count grows along the
# history, and Debian sorts it after the plain version); a release (its
# commit tagged v<version>) and a build outside a checkout are the plain
# version.
set(TOVRENZA_PACKAGE_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(NOT GIT_FOUND)
  return()
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_dir RESULT_VARIABLE not_a_checkout
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(not_a_checkout)
  return()
endif()
# A commit moves HEAD's log: configured again, the version follows.
if(EXISTS ${git_dir}/logs/HEAD)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} describe --exact-match --tags --match v${PROJECT_VERSION} HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE not_a_release OUTPUT_QUIET ERROR_QUIET)
if(NOT not_a_release)
  return()
endif()
execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE commits RESULT_VARIABLE count_failed
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=10 HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE hash RESULT_VARIABLE hash_failed
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT count_failed AND NOT hash_failed)
  set(TOVRENZA_PACKAGE_VERSION ${PROJECT_VERSION}+git${commits}.${hash})
endif()
