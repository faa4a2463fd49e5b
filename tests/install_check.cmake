# Installs the build into a scratch prefix and checks that a desktop finds
# the program, its entry and its icon there, and a shell the command line
# and its man page. WINDOW is OFF for a build without the window.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> [-DWINDOW=OFF] -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

execute_process(COMMAND test -x "${PREFIX}/bin/sectorsmith-cli" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "bin/sectorsmith-cli is not installed or not executable")
endif()
set(man "${PREFIX}/share/man/man1/sectorsmith-cli.1")
if(NOT EXISTS "${man}")
  message(FATAL_ERROR "not installed: share/man/man1/sectorsmith-cli.1")
endif()
file(READ "${man}" page)
foreach(part "\n\\.TH SECTORSMITH-CLI \"1\"" "\n\\.SH \"EXIT STATUS\"\n" "\n\\.SH EXAMPLES\n")
  if(NOT page MATCHES "${part}")
    message(FATAL_ERROR "the man page lacks ${part}")
  endif()
endforeach()
foreach(command create check verify map new add remove)
  if(NOT page MATCHES "\n\\.SS ${command}\n")
    message(FATAL_ERROR "the man page does not tell of the command ${command}")
  endif()
endforeach()

if(DEFINED WINDOW AND NOT WINDOW)
  return()
endif()
foreach(path bin/sectorsmith share/applications/sectorsmith.desktop
             share/icons/hicolor/scalable/apps/sectorsmith.svg)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/sectorsmith" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "bin/sectorsmith is not executable")
endif()

file(STRINGS "${PREFIX}/share/applications/sectorsmith.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Sectorsmith" "Exec=sectorsmith"
             "Icon=sectorsmith")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "sectorsmith.desktop lacks the line ${line}")
  endif()
endforeach()

file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/sectorsmith.svg" icon)
if(NOT icon MATCHES "<svg[^>]*viewBox=")
  message(FATAL_ERROR "the icon is not a scalable SVG")
endif()
