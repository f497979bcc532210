# cmake -DCASE=name -DWORK=dir -DCOMPILER=c++ -DSTANDARD=-std=c++20 -DCHECK=check_folder.cmake
#       -P run_case.cmake
# Runs the folder check on one case of cases.cmake and fails unless it refuses what the
# case says to refuse (naming the file and the rule) and lets through what it allows.
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DFOLDER=low -DREACH=low,base "-DSOURCES=${WORK}/src" "-DCOMPILER=${COMPILER}"
          "-DFLAGS=${STANDARD}" "-DSTAMP=${WORK}/checked" -P ${CHECK} ${WORK}/src/low/case.cpp
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX REPLACE "\n +" " " output "${output}")
if(verdict STREQUAL "refused")
  if(status EQUAL 0 OR EXISTS ${WORK}/checked OR NOT output MATCHES "${refusal}")
    message(FATAL_ERROR "the check let through:\n${text}\nstatus ${status}, it said:\n${output}")
  endif()
elseif(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/checked)
  message(FATAL_ERROR "the check refused:\n${text}\nstatus ${status}, it said:\n${output}")
endif()
