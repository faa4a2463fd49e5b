# The Debian package: `cpack -G DEB` in a build folder (or `make package`)
# puts everything the project's install() rules install into one .deb
# under /usr. Its library dependencies are read off the binaries by
# dpkg-shlibdeps; Depends adds only what Qt loads as a plugin, which no
# binary links.

# The licence, where Debian keeps one for each package: uncompressed, in
# the machine-readable form, pointing to the full text the system holds.
include(GNUInstallDirs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sectorsmith)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sectorsmith)
set(CPACK_PACKAGE_VENDOR "Sectorsmith developers")
set(CPACK_PACKAGE_CONTACT "Sectorsmith developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compose raw 1.44 MB floppy images")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
     "Sectorsmith places ordinary files (a boot sector, a loader, a kernel, some"
     "data) at chosen sectors of a 3.5-inch 1.44 MB floppy and shows all 2880"
     "sectors of the disk on one map that says which file sits where. Overlaps"
     "are refused before anything is written. It writes the raw image, or patches"
     "just the placed runs of an existing one, and keeps the layout in a small"
     ".dlf file, which the desktop opens with it.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET sectorsmith)
  # The SVG plugins draw the window's icon.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
  # The font the window was laid out for; another one is scaled to fit.
  # QEMU and its display boot the disk from the window's F5; the map works
  # without them.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qemu-system-x86, qemu-system-gui")
else()
  # boot runs the disk in QEMU; every other command works without it.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-system-x86")
endif()
include(CPack)
