# What a Windows build adds: Windows 10 as the oldest system, programs
# without Qt that need only Windows' own DLLs, the programs of Qt sharing its
# DLLs (tavo_windows_qt_plugins), and every executable's manifest and version
# resource (tavo_windows_program).
if(NOT WIN32)
  function(tavo_windows_program target description)
  endfunction()
  function(tavo_windows_qt_plugins target)
  endfunction()
  return()
endif()

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
# tavo.exe and tavo-sim.exe stay single files; a program of Qt takes the C++
# runtime as DLLs, as Qt's own DLLs do, so that one runtime serves both.
add_link_options(
  "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TAVO_QT_PROGRAM>>>:-static;-static-libgcc;-static-libstdc++>")
enable_language(RC)

# The publisher, as debian/copyright names the project's authors.
set(TAVO_PUBLISHER "tavo writers developers")

function(tavo_windows_program target description)
  set(TAVO_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/tavo.manifest)
  set(TAVO_DESCRIPTION ${description})
  set(TAVO_TARGET ${target})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
  set(TAVO_ICON_RESOURCE "")
  if(target IN_LIST TAVO_DELIVERABLES)
    # A desktop program shows its board's icon (packaging/'s, as the Linux
    # menus do) in Explorer, the Start menu and its windows (Qt takes
    # IDI_ICON1).
    set(svg ${PROJECT_BINARY_DIR}/packaging/${target}.svg)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/${target}.ico)
    find_program(TAVO_RSVG_CONVERT rsvg-convert REQUIRED)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(
      OUTPUT ${ico}
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/windows/make_ico.py ${svg} ${ico}
      DEPENDS ${svg} ${PROJECT_SOURCE_DIR}/packaging/windows/make_ico.py
      VERBATIM)
    set(TAVO_ICON_RESOURCE "IDI_ICON1 ICON \"${ico}\"")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# A program of Qt for Windows. Its DLLs (Qt's, the C++ runtime's) and
# plugins come beside it in the zip and the installer; in the build tree
# wine finds them through WINEPATH, which the tests' emulator sets.
function(tavo_windows_qt_plugins target)
  set_target_properties(${target} PROPERTIES TAVO_QT_PROGRAM ON)
endfunction()

# The folders of the DLLs a program of Qt loads: Qt's bin/ and the
# compiler's runtime (libstdc++, libgcc_s, libwinpthread).
set(TAVO_WINDOWS_DLL_DIRS)
if(TAVO_QT_WINDOWS_PREFIX)
  list(APPEND TAVO_WINDOWS_DLL_DIRS ${TAVO_QT_WINDOWS_PREFIX}/bin)
endif()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "the compiler does not know where ${dll} is")
  endif()
  get_filename_component(found ${found} REALPATH)
  get_filename_component(dir ${found} DIRECTORY)
  list(APPEND TAVO_WINDOWS_DLL_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES TAVO_WINDOWS_DLL_DIRS)
# The tests' emulator: wine with those folders on its PATH (a script, as
# wine's list separator is the semicolon).
set(TAVO_WINE_PATH)
foreach(dir ${TAVO_WINDOWS_DLL_DIRS})
  string(REPLACE "/" "\\" dir "${dir}")
  list(APPEND TAVO_WINE_PATH "Z:${dir}")
endforeach()
string(JOIN ";" TAVO_WINE_PATH ${TAVO_WINE_PATH})
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/tavo-wine.in ${CMAKE_BINARY_DIR}/tavo-wine
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/tavo-wine)
