# The core's rooms. Each room is a static library over one folder of src/,
# and its ROOMS are the rooms it may use: they are its link line, and the
# only headers its sources can include besides its own. A room's headers
# are reached through a folder of its own in the build tree that holds just
# a link to its source folder, so that an include against the arrows is not
# found and the build stops there. docs/ARCHITECTURE.md draws the rooms.
#
# sectorsmith_room(TARGET DIR SOURCES ... [ROOMS ...] [PRIVATE ...])
#   DIR is the room's folder under src/, e.g. files/io.
function(sectorsmith_room target dir)
  cmake_parse_arguments(PARSE_ARGV 2 room "" "" "SOURCES;ROOMS;PRIVATE")
  add_library(${target} STATIC ${room_SOURCES})
  set(root ${PROJECT_BINARY_DIR}/rooms/${target})
  get_filename_component(parent ${root}/${dir} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${room_ROOMS} PRIVATE sectorsmith_warnings ${room_PRIVATE})
  set_property(TARGET ${target} PROPERTY SECTORSMITH_ROOM_DIR ${dir})
  set_property(GLOBAL APPEND PROPERTY SECTORSMITH_ROOMS ${target})
endfunction()

# The front ends, which see all of src/, take part in the arrows' check
# through what they link.
function(sectorsmith_front_end target dir)
  set_property(TARGET ${target} PROPERTY SECTORSMITH_ROOM_DIR ${dir})
  set_property(GLOBAL APPEND PROPERTY SECTORSMITH_ROOMS ${target})
endfunction()

# Writes each room's folder and link line to FILE, one room a line
# ("target|dir|linked targets"), for tests/program/room_arrows.cmake, which checks
# every include of the sources against them.
function(sectorsmith_write_rooms file)
  get_property(rooms GLOBAL PROPERTY SECTORSMITH_ROOMS)
  set(text "")
  foreach(target IN LISTS rooms)
    get_target_property(dir ${target} SECTORSMITH_ROOM_DIR)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
      set(dir "")
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    list(JOIN links " " links)
    string(APPEND text "${target}|${dir}|${links}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
