# Installs the build into a scratch prefix and checks what a shell and a
# desktop find there: the command line and its man page; then the program,
# its entry and icon, the layout file's type, the metadata for software
# centres and the manual page, each passed through the tool that reads it.
# WINDOW is OFF for a build without the window; VERSION is the project's.
# cmake -DBUILD=<build dir> -DPREFIX=<scratch dir> -DVERSION=<x.y.z> [-DWINDOW=OFF]
#       -P install_check.cmake
cmake_minimum_required(VERSION 3.25)

set(layout_type application/x-sectorsmith-layout)
set(text_layout_type application/x-sectorsmith-text-layout)
set(desktop_entry share/applications/sectorsmith.desktop)
set(mime_package share/mime/packages/sectorsmith.xml)
set(metainfo share/metainfo/io.github.sectorsmith.Sectorsmith.metainfo.xml)
set(manual share/man/man1/sectorsmith.1.gz)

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
foreach(tool desktop-file-validate appstreamcli update-mime-database groff gzip)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message(FATAL_ERROR "missing ${tool} (scripts/install-deps installs it)")
  endif()
endforeach()

foreach(path bin/sectorsmith ${desktop_entry} share/icons/hicolor/scalable/apps/sectorsmith.svg
             ${mime_package} ${metainfo} ${manual})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/sectorsmith" RESULT_VARIABLE executable)
if(NOT executable EQUAL 0)
  message(FATAL_ERROR "bin/sectorsmith is not executable")
endif()

# The desktop entry: valid without even a hint, and it opens layout files.
execute_process(COMMAND "${found_desktop-file-validate}" "${PREFIX}/${desktop_entry}"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate (${result}):\n${said}")
endif()
file(STRINGS "${PREFIX}/${desktop_entry}" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Sectorsmith" "Exec=sectorsmith %f"
             "Icon=sectorsmith" "MimeType=${layout_type};${text_layout_type};")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "sectorsmith.desktop lacks the line ${line}")
  endif()
endforeach()

# The metadata, with the desktop entry it names found in the same tree.
execute_process(COMMAND "${found_appstreamcli}" validate-tree --no-net "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree (${result}):\n${said}")
endif()
file(READ "${PREFIX}/${metainfo}" metadata)
foreach(part "<launchable type=\"desktop-id\">sectorsmith.desktop</launchable>"
             "<project_license>GPL-3.0-or-later</project_license>"
             "<mediatype>${layout_type}</mediatype>" "<mediatype>${text_layout_type}</mediatype>"
             "<binary>sectorsmith</binary>")
  string(FIND "${metadata}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the metainfo lacks ${part}")
  endif()
endforeach()
# The newest release comes first; a version bump that leaves it behind
# tells software centres of an older program than the one installed.
if(NOT metadata MATCHES "<releases>[ \t\r\n]*<release version=\"([^\"]*)\"")
  message(FATAL_ERROR "the metainfo has no release")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "the metainfo's newest release is ${CMAKE_MATCH_1}, the program is ${VERSION}")
endif()

# The MIME package as the desktop's own database takes it in. The tool
# passes over a package it cannot read with a warning and success, so the
# glob it wrote is what tells.
execute_process(COMMAND "${found_update-mime-database}" "${PREFIX}/share/mime"
                RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
string(FIND "${said}" "sectorsmith.xml" complaint)
if(NOT result EQUAL 0 OR NOT complaint EQUAL -1)
  message(FATAL_ERROR "update-mime-database (${result}):\n${said}")
endif()
file(STRINGS "${PREFIX}/share/mime/globs2" globs REGEX "sectorsmith")
# A text layout is claimed by its double extension alone: a glob of
# *.toml would take every TOML file of the desktop.
list(SORT globs)
list(TRANSFORM globs REPLACE "^[0-9]+:" "")
if(NOT globs STREQUAL "${layout_type}:*.dlf;${text_layout_type}:*.floppy.toml")
  message(FATAL_ERROR "the MIME database holds \"${globs}\", not the globs *.dlf for ${layout_type} "
                      "and *.floppy.toml for ${text_layout_type}")
endif()

# The manual page: gzipped, and formatted without a warning.
execute_process(COMMAND "${found_gzip}" -dc "${PREFIX}/${manual}"
                COMMAND "${found_groff}" -man -ww -z
                RESULTS_VARIABLE results ERROR_VARIABLE said)
if(NOT results STREQUAL "0;0" OR NOT said STREQUAL "")
  message(FATAL_ERROR "the manual page (${results}):\n${said}")
endif()
execute_process(COMMAND "${found_gzip}" -dc "${PREFIX}/${manual}" OUTPUT_VARIABLE page)
if(NOT page MATCHES "^\\.TH SECTORSMITH 1 ")
  message(FATAL_ERROR "the manual page does not begin with its .TH line")
endif()

file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/sectorsmith.svg" icon)
if(NOT icon MATCHES "<svg[^>]*viewBox=")
  message(FATAL_ERROR "the icon is not a scalable SVG")
endif()
