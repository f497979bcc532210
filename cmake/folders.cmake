# The check, beside this file.
set(KESTOVAN_CHECK_FOLDER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_folder.cmake)

# A library for each folder of src/, linking only the folders it may use.
#   kestovan_folder(listing USES output reading records)
# builds kestovan_listing from KESTOVAN_LISTING_SOURCES (a folder without
# sources is headers only). What it may include is its own folder, base, and
# what the folders it uses may include; a header of any other folder, or a file
# of the project outside src/, fails the build of the library (by whatever
# spelling the preprocessor takes: cmake/check_folder.cmake), so the folders
# depend one way.
function(kestovan_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  string(TOUPPER ${folder} upper)
  set(target kestovan_${folder})
  set(reach ${folder} base)
  foreach(used ${arg_USES})
    get_property(used_reach GLOBAL PROPERTY KESTOVAN_REACH_${used})
    list(APPEND reach ${used_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY KESTOVAN_REACH_${folder} ${reach})

  if(KESTOVAN_${upper}_SOURCES)
    add_library(${target} STATIC ${KESTOVAN_${upper}_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC kestovan_base)
    foreach(used ${arg_USES})
      target_link_libraries(${target} PUBLIC kestovan_${used})
    endforeach()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  endif()

  # The check preprocesses each file as the folder's library compiles it.
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/folders/${folder}.checked)
  string(REPLACE ";" "," reach_list "${reach}")
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(flags "${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION}$<$<BOOL:${definitions}>:|-D$<JOIN:${definitions},|-D>>")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" -DREACH=${reach_list} "-DSOURCES=${PROJECT_SOURCE_DIR}/src"
            "-DCOMPILER=${CMAKE_CXX_COMPILER}" "-DFLAGS=${flags}" "-DSTAMP=${stamp}"
            -P ${KESTOVAN_CHECK_FOLDER_SCRIPT} ${files}
    DEPENDS ${files} ${KESTOVAN_CHECK_FOLDER_SCRIPT}
    COMMENT "Checking what src/${folder} includes" VERBATIM)
  # Every build makes the check beside the compiles, none of which waits for it;
  # a program built alone waits for all of them (kestovan_checked_by_every_folder).
  add_custom_target(${target}_includes ALL DEPENDS ${stamp})
  set_property(GLOBAL APPEND PROPERTY KESTOVAN_FOLDER_CHECKS ${target}_includes)
endfunction()

# The program `target` is not linked before every folder's check has passed, so
# that a build of the program alone fails on a forbidden include as well.
function(kestovan_checked_by_every_folder target)
  get_property(checks GLOBAL PROPERTY KESTOVAN_FOLDER_CHECKS)
  add_dependencies(${target} ${checks})
endfunction()
