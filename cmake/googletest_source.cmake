# GoogleTest built from the source that Debian's libgtest-dev ships, for a
# cross build that has no GoogleTest of its own (the Windows tests).
set(tavo_gtest_source /usr/src/googletest)
if(NOT EXISTS ${tavo_gtest_source}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's source is missing: install libgtest-dev")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${tavo_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Its own CMake files name the targets GTest::gtest ... as an installed
# GoogleTest does.
