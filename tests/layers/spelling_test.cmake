# Checks that every #include of the sources names its header from an
# include root: no "..", no absolute name. Such a spelling would reach a
# folder the include roots keep out of sight ("../dupo/x.hpp", or
# "support/../dupo/x.hpp" through the link of a layer's root).
#
#   cmake -DROOT=<source dir> -DFOLDERS=<folders under it> -P spelling_test.cmake
#
# Fails naming each offending line.

cmake_minimum_required(VERSION 3.25)

set(sources)
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       "${ROOT}/${folder}/*.c" "${ROOT}/${folder}/*.h"
       "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.hpp" "${ROOT}/${folder}/*.inc")
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no sources under ${ROOT} in ${FOLDERS}")
endif()

set(bad 0)
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" name "${line}")
    if(name MATCHES "^/" OR name MATCHES "(^|/)\\.\\.(/|$)")
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      message(SEND_ERROR "${shown}: ${line}: names a header outside the include roots")
      math(EXPR bad "${bad} + 1")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} includes to respell")
endif()
message(STATUS "${count} sources checked")
