# cmake -DFOLDER=f -DREACH=a,b -DSOURCES=src_dir -DCOMPILER=c++ "-DFLAGS=-std=c++20|-DX=1"
#       -DSTAMP=file -P check_folder.cmake FILE...
# Fails when a file of src/FOLDER includes, by any spelling and at any depth, a header
# of a folder outside REACH or a file of the project outside src/; else touches STAMP.
# The compiler's own preprocessor tells what each file includes (-H lists every header it
# opens, by the path it found it at), so every spelling it takes is read as the build
# reads it: <a/b.h>, "../a/b.h", "# include", a continued line, a comment inside the
# line, a header named by a macro. A line the preprocessor skips (#if 0) includes nothing.
cmake_policy(SET CMP0057 NEW)
string(REPLACE "," ";" REACH "${REACH}")
string(REPLACE "|" ";" FLAGS "${FLAGS}")
get_filename_component(src "${SOURCES}" REALPATH)
get_filename_component(project_root "${src}" DIRECTORY)

string(REPLACE ";" ", " reach_shown "${REACH}")

# Sets out_var to what is wrong with file including header, or to "" when nothing is.
function(folder_rule_breach file header out_var)
  get_filename_component(header "${header}" REALPATH)
  file(RELATIVE_PATH shown "${project_root}" "${header}")
  set(breach "")
  string(FIND "${header}" "${src}/" in_src)
  string(FIND "${header}" "${project_root}/" in_project)
  if(in_src EQUAL 0)
    file(RELATIVE_PATH inside "${src}" "${header}")
    if(NOT inside MATCHES "^([^/]+)/")
      set(breach "${file} includes ${shown}, which is in no folder of src/")
    elseif(NOT CMAKE_MATCH_1 IN_LIST REACH)
      set(breach "${file} includes ${shown}: src/${FOLDER} may use only ${reach_shown}")
    endif()
  elseif(in_project EQUAL 0)
    set(breach "${file} includes ${shown}, outside src/: src/${FOLDER} may use only ${reach_shown}")
  endif()
  set(${out_var} "${breach}" PARENT_SCOPE)
endfunction()

set(failed OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  set(file "${CMAKE_ARGV${i}}")
  if(NOT file MATCHES "\\.(h|cpp)$")
    continue()
  endif()
  execute_process(
    COMMAND ${COMPILER} ${FLAGS} "-I${src}" -E -H -o /dev/null -x c++ ${file}
    RESULT_VARIABLE status
    ERROR_VARIABLE tree)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${file}: the preprocessor could not read what it includes:\n${tree}")
    set(failed ON)
    continue()
  endif()
  file(RELATIVE_PATH shown_file "${project_root}" "${file}")
  string(REGEX MATCHALL "[^\n]+" lines "${tree}")
  # A header past the rule is told once, not with everything it includes in turn.
  set(breach_depth 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(\\.+) (.+)$")
      continue()
    endif()
    string(LENGTH "${CMAKE_MATCH_1}" depth)
    set(header "${CMAKE_MATCH_2}")
    if(breach_depth GREATER 0 AND depth GREATER breach_depth)
      continue()
    endif()
    set(breach_depth 0)
    folder_rule_breach("${shown_file}" "${header}" breach)
    if(breach)
      message(SEND_ERROR "${breach}")
      set(failed ON)
      set(breach_depth ${depth})
    endif()
  endforeach()
endforeach()
if(NOT failed)
  file(TOUCH ${STAMP})
endif()
