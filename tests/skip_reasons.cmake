# Run by ctest after the tests (CTestCustom.cmake): lists every skipped
# test with its reason, from the log the runners and the packaging tests
# append to.
#
#   cmake -DLOG=<log file> -P skip_reasons.cmake
if(NOT EXISTS "${LOG}")
  return()
endif()
file(STRINGS "${LOG}" lines)
if(NOT lines)
  return()
endif()
list(REMOVE_DUPLICATES lines)
list(SORT lines)
set(text "Why tests were skipped:")
foreach(line IN LISTS lines)
  string(APPEND text "\n\t${line}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
