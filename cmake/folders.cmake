# A library for each folder of src/, linking only the folders it may use.
#   kestovan_folder(listing USES output reading records)
# builds kestovan_listing from KESTOVAN_LISTING_SOURCES (a folder without
# sources is headers only). What it may include is its own folder, base, and
# what the folders it uses may include; a header of any other folder fails the
# build of the library, so the folders depend one way.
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

  if(NOT KESTOVAN_${upper}_SOURCES)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    return()
  endif()
  add_library(${target} STATIC ${KESTOVAN_${upper}_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC kestovan_base)
  foreach(used ${arg_USES})
    target_link_libraries(${target} PUBLIC kestovan_${used})
  endforeach()

  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/folders/${folder}.checked)
  string(REPLACE ";" "," reach_list "${reach}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" -DREACH=${reach_list} "-DSTAMP=${stamp}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_folder.cmake ${files}
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_folder.cmake
    COMMENT "Checking what src/${folder} includes" VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
