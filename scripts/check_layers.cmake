# Fails when a file of src/ includes a header of a folder that its own
# folder's layer does not build on. RULES holds one "layer:reach" entry per
# layer, reach being the layers it may include, itself among them, separated
# by commas (CMakeLists.txt makes them from each layer's BUILDS_ON, and
# gives the DOS extractor's folder, which is no layer library, its own).
# Writes STAMP when every include is in order.
cmake_minimum_required(VERSION 3.20)

set(layers)
foreach(rule IN LISTS RULES)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 reach)
  string(REPLACE "," ";" reach "${reach}")
  set(reach_${layer} ${reach})
  list(APPEND layers ${layer})
endforeach()

set(faults)
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp
     ${SOURCE_DIR}/*.c)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT folder IN_LIST layers)
    list(APPEND faults "${source}: lies in no layer (src/${folder}/ is not one of: ${layers})")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
    if(NOT target IN_LIST reach_${folder})
      list(APPEND faults "${source}: ${folder}/ does not build on ${target}/: ${line}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "Includes against the layers:\n  ${report}")
endif()
file(WRITE ${STAMP} "")
