# What a Windows build adds: Windows 10 as the oldest system, a static
# program that needs only Windows' own DLLs, and every executable's manifest
# and version resource (tavo_windows_program).
if(NOT WIN32)
  function(tavo_windows_program target description)
  endfunction()
  function(tavo_windows_qt_plugins target)
  endfunction()
  return()
endif()

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
add_link_options(-static -static-libgcc -static-libstdc++)
enable_language(RC)

function(tavo_windows_program target description)
  set(TAVO_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/tavo.manifest)
  set(TAVO_DESCRIPTION ${description})
  set(TAVO_TARGET ${target})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# A program of the static Qt for Windows: the offscreen platform beside the
# windows one that Qt links by default, so that the window tests and a
# program without a desktop run as on Linux.
function(tavo_windows_qt_plugins target)
  qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
endfunction()
