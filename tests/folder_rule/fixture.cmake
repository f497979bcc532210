# Writes the folder rule's fixture under WORK: src/base, src/low and src/high, each with
# a header, and src/low/case.cpp saying what the case CASE says.
include(${CMAKE_CURRENT_LIST_DIR}/cases.cmake)
if(NOT DEFINED FOLDER_RULE_${CASE}_VERDICT)
  message(FATAL_ERROR "no folder rule case ${CASE}")
endif()
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/src/base/common.h "#pragma once\n")
file(WRITE ${WORK}/src/high/high.h "#pragma once\ninline int high() { return 1; }\n")
file(WRITE ${WORK}/src/high/high.cpp "#include \"high/high.h\"\n")
# A header of low's own that includes past the rule only when its includer asks.
file(WRITE ${WORK}/src/low/part.h "#pragma once\n#ifdef LOW_TAKES_HIGH\n#include \"high/high.h\"\n#endif\n")
file(WRITE ${WORK}/outside.h "#pragma once\n")
string(REPLACE "@SRC@" "${WORK}/src" text "${FOLDER_RULE_${CASE}_TEXT}")
file(WRITE ${WORK}/src/low/case.cpp "${text}\nint low() { return 0; }\n")
set(verdict ${FOLDER_RULE_${CASE}_VERDICT})
set(refusal "src/low/case[.](cpp|h) includes [^\n]*: src/low may use only low, base")
