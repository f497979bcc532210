# cmake -DCASE=name -DWORK=dir -DROOT=project -DGENERATOR=Ninja -DCOMPILER=c++ [-DHEADERS_ONLY=ON]
#       -P build_case.cmake
# Builds a small project of three folders (cmake/folders.cmake's kestovan_folder) whose
# src/low says what the case CASE of cases.cmake says, in a source or, with HEADERS_ONLY,
# in the header of a folder without sources; fails unless the build fails on the rule
# exactly when the case is refused.
include(${CMAKE_CURRENT_LIST_DIR}/fixture.cmake)
set(low_sources src/low/case.cpp)
if(HEADERS_ONLY)
  file(RENAME ${WORK}/src/low/case.cpp ${WORK}/src/low/case.h)
  set(low_sources "")
endif()
file(WRITE ${WORK}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(folder_rule LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
include(${ROOT}/cmake/folders.cmake)
kestovan_folder(base)
set(KESTOVAN_HIGH_SOURCES src/high/high.cpp)
kestovan_folder(high)
set(KESTOVAN_LOW_SOURCES ${low_sources})
kestovan_folder(low)
")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK} -B ${WORK}/build -G ${GENERATOR} "-DCMAKE_CXX_COMPILER=${COMPILER}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fixture did not configure:\n${output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
string(REGEX REPLACE "\n +" " " output "${output}")
if(verdict STREQUAL "refused")
  if(status EQUAL 0 OR NOT output MATCHES "${refusal}")
    message(FATAL_ERROR "the build let through:\n${text}\nstatus ${status}, it said:\n${output}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "the build refused:\n${text}\nstatus ${status}, it said:\n${output}")
endif()
