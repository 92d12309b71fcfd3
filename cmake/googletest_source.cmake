# GoogleTest built from the source that Debian's libgtest-dev ships, for a
# cross build that has no GoogleTest of its own (the Windows tests).
set(tavo_gtest_source /usr/src/googletest)
if(NOT EXISTS ${tavo_gtest_source}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's source is missing: install libgtest-dev")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
# Its warnings are no errors of ours (TAVO_WERROR): the folder is made
# without -Werror.
get_directory_property(tavo_compile_options COMPILE_OPTIONS)
set(tavo_gtest_compile_options ${tavo_compile_options})
list(REMOVE_ITEM tavo_gtest_compile_options -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tavo_gtest_compile_options}")
add_subdirectory(${tavo_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tavo_compile_options}")
# Its own CMake files name the targets GTest::gtest ... as an installed
# GoogleTest does.
