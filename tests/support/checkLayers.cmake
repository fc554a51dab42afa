# Checks that no source file includes a header of a layer to its right:
#
#   cmake -DSOURCE_DIR=<source tree> -P checkLayers.cmake
#
# The layers, left to right: include/orv, core, pv, statemachine, definitions,
# then plugins and examples, which sit outside the library and may include
# include/orv only. A header of core/, pv/, statemachine/ or definitions/
# belongs to its folder's layer; a public *Impl header belongs to the layer
# docs/architecture.md gives it in its table of public *Impl headers; every
# other header of include/orv is below every layer. The exceptions allowed are
# the list in docs/architecture.md, one line each of the form
#   - `core/file.cpp` includes `orv/header.h` and `pv/other.h`...
# and each listed include must still be there.
cmake_minimum_required(VERSION 3.20)

set(layerNames core pv statemachine definitions)
set(layer_core 1)
set(layer_pv 2)
set(layer_statemachine 3)
set(layer_definitions 4)
set(outsideLayer 5)

file(STRINGS ${SOURCE_DIR}/docs/architecture.md doc)

# The public *Impl headers and their layers: "| `a.h`, `b.h` | pv | why |".
set(publicImplCount 0)
foreach(line IN LISTS doc)
  if(line MATCHES "^\\| (`[A-Za-z]+Impl\\.h`(, `[A-Za-z]+Impl\\.h`)*) \\| ([a-z]+) \\|")
    set(layer ${CMAKE_MATCH_3})
    if(NOT DEFINED layer_${layer})
      message(FATAL_ERROR "docs/architecture.md gives an unknown layer '${layer}': ${line}")
    endif()
    string(REGEX MATCHALL "[A-Za-z]+Impl\\.h" headers "${CMAKE_MATCH_1}")
    foreach(header IN LISTS headers)
      set(headerLayer_orv/${header} ${layer_${layer}})
      math(EXPR publicImplCount "${publicImplCount} + 1")
    endforeach()
  endif()
endforeach()
if(publicImplCount EQUAL 0)
  message(FATAL_ERROR "docs/architecture.md has no table of public *Impl headers with their layers")
endif()

# The listed exceptions: "- `core/x.cpp` includes `a/b.h` and `c/d.h`".
set(exceptions)
foreach(line IN LISTS doc)
  if(line MATCHES "^- `([a-z]+/[A-Za-z]+\\.(cpp|h))` includes (.*)$")
    set(file ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "`[a-zA-Z]+/[A-Za-z]+\\.h`" headers "${CMAKE_MATCH_3}")
    foreach(header IN LISTS headers)
      string(REPLACE "`" "" header "${header}")
      list(APPEND exceptions "${file}:${header}")
    endforeach()
  endif()
endforeach()

function(layer_of_header header out)
  set(result 0)
  if(DEFINED headerLayer_${header})
    set(result ${headerLayer_${header}})
  elseif(header MATCHES "^([a-z]+)/")
    if(DEFINED layer_${CMAKE_MATCH_1} AND NOT CMAKE_MATCH_1 STREQUAL "orv")
      set(result ${layer_${CMAKE_MATCH_1}})
    endif()
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set(faults)
set(used)
foreach(folder ${layerNames} plugins examples)
  if(DEFINED layer_${folder})
    set(fileLayer ${layer_${folder}})
  else()
    set(fileLayer ${outsideLayer})
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      layer_of_header(${header} headerLayer)
      if(headerLayer EQUAL 0)
        continue()
      endif()
      if("${source}:${header}" IN_LIST exceptions)
        list(APPEND used "${source}:${header}")
      elseif(fileLayer EQUAL outsideLayer)
        if(NOT header MATCHES "^orv/")
          list(APPEND faults "${source} includes the library's internal ${header}")
        endif()
      elseif(headerLayer GREATER fileLayer)
        list(APPEND faults "${source} includes ${header}")
      endif()
    endforeach()
  endforeach()
endforeach()

# A listed exception that no longer holds is a stale line of the document.
foreach(exception IN LISTS exceptions)
  string(REPLACE ":" ";" parts "${exception}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  layer_of_header(${header} headerLayer)
  if(headerLayer EQUAL 0)
    continue()  # a public handle header, listed for what it ties together
  endif()
  if(NOT exception IN_LIST used)
    list(APPEND faults "docs/architecture.md lists ${file} including ${header}, which it does not")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across the layers outside the exceptions docs/architecture.md lists:\n  ${text}")
endif()
list(LENGTH used usedCount)
message(STATUS "Layers kept; ${usedCount} listed exceptions in use")
