# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so that std::thread and std::mutex work). tools/build-windows uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tavo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tavo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tavo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tavo_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tavo_mingw})
# Qt for Windows, built by tools/build-qt-windows into its own prefix.
if(TAVO_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TAVO_QT_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test executables run under wine.
find_program(TAVO_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVO_WINE})
