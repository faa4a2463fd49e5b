# Configures and builds the command line with the window switched off and
# Qt made unfindable, as on a headless build machine, then runs it. No
# build type: without debug information or optimisation it builds
# quickest, and what is checked is that it builds and runs.
# cmake -DSOURCE=<source dir> -DBUILD=<scratch build dir> -P cli_without_window.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND "${CMAKE_COMMAND}" --no-warn-unused-cli -S "${SOURCE}" -B "${BUILD}" -G Ninja
          -DCMAKE_BUILD_TYPE= -DSECTORSMITH_WINDOW=OFF -DSECTORSMITH_TESTS=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without the window failed: ${result}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target sectorsmith-cli -j 2
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the command line without the window failed: ${result}")
endif()
execute_process(COMMAND "${BUILD}/src/cli/sectorsmith-cli" --version OUTPUT_VARIABLE version
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version MATCHES "^sectorsmith-cli ")
  message(FATAL_ERROR "the command line built without the window does not run: ${result} ${version}")
endif()
