# Installs the build into a scratch prefix and checks that a desktop finds
# the program, its entry and its icon there.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -P install_check.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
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
