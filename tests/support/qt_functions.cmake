# Writes the test functions a Qt Test program holds, one a line, to LIST:
# what the program itself lists with -functions, so that a new function
# becomes a test of its own without anyone naming it. Run after each link
# of the program; the list is rewritten only when it changed.
#   cmake -DPROGRAM=<program> -DLIST=<file> -P qt_functions.cmake
# The program makes its QApplication before it reads its arguments, so it
# runs on the offscreen platform here; the leak checker is off, since a
# program that only lists its functions is not under test.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${PROGRAM} -functions RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${errors}")
endif()
string(REGEX REPLACE "\\(\\)" "" output "${output}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" functions "${output}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function:\n${output}${errors}")
endif()
list(JOIN functions "\n" lines)
file(CONFIGURE OUTPUT ${LIST} CONTENT "${lines}\n" @ONLY)
