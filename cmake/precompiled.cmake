# Precompiled headers. Qt's, GoogleTest's and CLI11's headers are most of
# what a source of the window, a test or a command parses; compiled once
# per build and reused, they no longer cost their time again in each.
# Clang reads such a header lazily and gains the most; GCC loads the whole
# of it into every source, Qt's moc output too, and on two cores gained
# about what compiling the headers costs, so it is on for Clang only.
#
# sectorsmith_precompiled(TARGET HEADERS ... LINKS ...)
#   Makes TARGET, a library of one empty source, that compiles HEADERS
#   with the flags and definitions LINKS give it. A target whose sources
#   compile with those same flags and definitions (others of its own may be
#   added) reuses them with sectorsmith_reuse_precompiled. Only headers from
#   outside the project belong in HEADERS: they change with the system, so
#   a change of the project's own headers does not rebuild them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(precompiled_default ON)
else()
  set(precompiled_default OFF)
endif()
option(SECTORSMITH_PRECOMPILED "Compile the heavy headers of Qt, GoogleTest and CLI11 once"
       ${precompiled_default})

function(sectorsmith_precompiled target)
  cmake_parse_arguments(PARSE_ARGV 1 pch "" "" "HEADERS;LINKS")
  if(NOT SECTORSMITH_PRECOMPILED)
    return()
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles only the precompiled headers of ${target}.\n")
  add_library(${target} OBJECT ${source})
  target_link_libraries(${target} PRIVATE ${pch_LINKS} sectorsmith_warnings)
  target_precompile_headers(${target} PRIVATE ${pch_HEADERS})
endfunction()

# sectorsmith_reuse_precompiled(PRECOMPILED TARGET ...)
function(sectorsmith_reuse_precompiled precompiled)
  if(NOT SECTORSMITH_PRECOMPILED)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${precompiled})
  endforeach()
endfunction()
