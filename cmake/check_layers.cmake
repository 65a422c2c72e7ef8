# Run as: cmake -DTV_SOURCE_DIR=<tree> -P check_layers.cmake
# Scans the sources of every folder of the layer table for includes of the
# form #include "<folder>/..." and fails, naming file, line and folder, when
# the included folder is not one the including folder may use. tests/ and
# bench/ are not library folders and are not scanned.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

set(violations "")
foreach(folder ${TV_LAYER_FOLDERS})
  set(allowed ${folder} ${TV_USES_${folder}})
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
       ${TV_SOURCE_DIR}/${folder}/*.cpp ${TV_SOURCE_DIR}/${folder}/*.h
       ${TV_SOURCE_DIR}/${folder}/*.hpp ${TV_SOURCE_DIR}/${folder}/*.inc)
  list(SORT sources)
  foreach(source ${sources})
    file(STRINGS ${source} lines)
    file(RELATIVE_PATH shown ${TV_SOURCE_DIR} ${source})
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z0-9_]+)/")
        set(used ${CMAKE_MATCH_1})
        list(FIND TV_LAYER_FOLDERS ${used} known)
        list(FIND allowed ${used} ok)
        if(known GREATER -1 AND ok EQUAL -1)
          string(REPLACE ";" " " row "${TV_USES_${folder}}")
          if(row STREQUAL "")
            set(row "none")
          endif()
          string(APPEND violations
                 "  ${shown}:${number}: includes ${used}/, which ${folder}/ may not use (it may use: ${row})\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT violations STREQUAL "")
  message(FATAL_ERROR "layer check failed: an include crosses the folder layers\n${violations}")
endif()
