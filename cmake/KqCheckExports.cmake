# Run as a test: cmake -DLIBRARY=<the .so> -DMAP=<its version script>
# -DNM=<nm> -P KqCheckExports.cmake. Fails unless the functions and data the
# library defines in its dynamic symbol table are exactly the names its
# version script lists as global. The product compiles with hidden visibility
# so that its internal calls are direct; this holds the other half, that
# every entry point the server looks up is still there and nothing more is.
foreach(required LIBRARY MAP NM)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "KqCheckExports.cmake needs -D${required}=...")
  endif()
endforeach()

file(READ "${MAP}" map_text)
# The names between "global:" and "local:", comments dropped.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" map_text "${map_text}")
if(NOT map_text MATCHES "global:([^}]*)local:")
  message(FATAL_ERROR "${MAP} has no global: ... local: section")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${CMAKE_MATCH_1}")
list(SORT expected)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE nm_text RESULT_VARIABLE nm_rc ERROR_VARIABLE nm_error)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${nm_error}")
endif()
# Lines "address type name"; the version node itself (type A) is no symbol of
# the code.
string(REPLACE "\n" ";" nm_lines "${nm_text}")
set(exported "")
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND exported "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT exported)

if(NOT exported STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "${LIBRARY} exports differ from ${MAP}\n"
                      "  missing: ${missing}\n  not listed: ${extra}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY} exports the ${count} entry points of ${MAP}")
