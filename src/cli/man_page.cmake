# Writes the man page of the command line with help2man: the program's
# --help and --version, a COMMANDS section with each command's own --help,
# and the hand-written sections of EXTRA.
# cmake -DPROGRAM=<exe> -DHELP2MAN=<help2man> -DEXTRA=<file> -DOUTPUT=<page> -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${result}")
endif()

# The commands are the ones --help lists, so a new one is never left out.
string(REGEX MATCH "[Ss][Uu][Bb][Cc][Oo][Mm][Mm][Aa][Nn][Dd][Ss]:\n(.*)" listed "${help}")
string(REGEX MATCHALL "\n  ([a-z]+) " names "\n${CMAKE_MATCH_1}")
set(section "[COMMANDS]\n")
foreach(entry IN LISTS names)
  string(STRIP "${entry}" name)
  if(name STREQUAL "help")
    continue()
  endif()
  execute_process(COMMAND "${PROGRAM}" ${name} --help OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${name} --help failed: ${result}")
  endif()
  # Shown as it is printed: backslashes escaped, no line taken for a request.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND section ".SS ${name}\n.nf\n${text}.fi\n")
endforeach()
if(section STREQUAL "[COMMANDS]\n")
  message(FATAL_ERROR "no commands found in the output of ${PROGRAM} --help")
endif()

file(READ "${EXTRA}" extra)
set(include "${OUTPUT}.include")
file(WRITE "${include}" "${section}\n${extra}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --section=1
          "--name=build raw floppy images from Sectorsmith layout files"
          "--include=${include}" "--output=${OUTPUT}" "${PROGRAM}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()
