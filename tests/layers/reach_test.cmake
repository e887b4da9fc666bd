# Checks the include roots each layer's target compiles with: every row
# preprocesses a file holding one #include with one target's include
# directories, and the header must be found exactly when the row says so.
# A row that fails the wrong way, or passes where it should not, is named.
#
#   cmake -DCOMPILER=<c++ compiler> -DSCRATCH=<dir> -DROWS=<rows>
#         -DDIRS_<target>=<include dirs>... -P reach_test.cmake
#
# Each row is "<target>:<header>:yes|no".

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(failures 0)
set(index 0)
foreach(row IN LISTS ROWS)
  string(REPLACE ":" ";" fields "${row}")
  list(GET fields 0 target)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  math(EXPR index "${index} + 1")
  # Its own folder, so the file's own directory lends it nothing.
  set(probe "${SCRATCH}/${index}/probe.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  set(flags)
  foreach(dir IN LISTS DIRS_${target})
    list(APPEND flags "-I${dir}")
  endforeach()
  execute_process(COMMAND "${COMPILER}" -std=c++20 -E -o /dev/null ${flags} "${probe}"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status EQUAL 0)
    set(found yes)
  else()
    set(found no)
    # Not found must mean that header, not some other failure.
    if(expected STREQUAL "no" AND NOT errors MATCHES "${header}")
      message(SEND_ERROR "${target} including ${header} failed for another reason:\n${errors}")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
  endif()
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${target} including ${header}: found ${found}, expected ${expected}\n"
                       "${errors}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${target} including ${header}: ${found}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} rows failed")
endif()
