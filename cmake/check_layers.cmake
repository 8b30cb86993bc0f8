# Fails when a core folder includes a header of a floor it may not use.
#   CORE_DIR  the src/core folder
#   RULES     "floor=used,used;floor=..." : the floors each floor links directly
#   STAMP     written when every include is allowed
# A floor may include its own headers and those of every floor below it (directly or through
# the floors it uses); never one above it, nor the bridge, the window or the page.

cmake_minimum_required(VERSION 3.25)

foreach(rule ${RULES})
  if(rule MATCHES "^([a-z]+)=(.*)$")
    string(REPLACE "," ";" uses_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list(APPEND floors ${CMAKE_MATCH_1})
  endif()
endforeach()

# Everything reachable downwards from a floor.
function(reachable floor out)
  set(seen ${floor})
  set(queue ${floor})
  while(queue)
    list(POP_FRONT queue current)
    foreach(used ${uses_${current}})
      if(NOT used IN_LIST seen)
        list(APPEND seen ${used})
        list(APPEND queue ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(violations "")
foreach(floor ${floors})
  reachable(${floor} allowed)
  file(GLOB sources ${CORE_DIR}/${floor}/*.h ${CORE_DIR}/${floor}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(NOT line MATCHES "\"([^\"]+)\"")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      if(header MATCHES "^core/([a-z_]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST allowed)
          list(APPEND violations "${source}: ${header} (${floor} may use: ${allowed})")
        endif()
      else()
        list(APPEND violations "${source}: ${header} (the core includes only core headers)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Includes that run back up:\n  ${text}")
endif()
file(WRITE ${STAMP} "ok\n")
