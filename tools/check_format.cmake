# Checks that every tracked C and C++ file of the programs, the library and
# the benchmark is laid out as .clang-format says. Run from anywhere in the
# checkout:
#   cmake -P tools/check_format.cmake            (check)
#   cmake -DFIX=ON -P tools/check_format.cmake   (reformat those files)
# Lists each file clang-format would change and exits non-zero when there
# is one; when clang-format is not installed, says so and passes. -D
# CLANG_FORMAT=/path/to/clang-format picks the program. The layout is
# clang-format 14's; another version may format some lines differently.
# Tests are left out: their tables are laid out by hand as rows, which the
# formatter would break into one element per line.
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(NOT CLANG_FORMAT)
  find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
endif()
if(NOT CLANG_FORMAT)
  message(STATUS "format check skipped: clang-format is not installed "
                 "(the Debian package clang-format)")
  return()
endif()

find_program(GIT git)
if(NOT GIT)
  message(FATAL_ERROR "format check: git is needed to list the tracked files")
endif()
execute_process(COMMAND "${GIT}" ls-files -- "*.cpp" "*.hpp" "*.c" "*.h"
                WORKING_DIRECTORY "${source_dir}"
                OUTPUT_VARIABLE tracked
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "format check: ${source_dir} is not a git checkout")
endif()
string(REPLACE "\n" ";" files "${tracked}")
list(FILTER files EXCLUDE REGEX "^$")
list(FILTER files EXCLUDE REGEX "(^tests/|_test\\.cpp$)")

execute_process(COMMAND "${CLANG_FORMAT}" --version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
list(LENGTH files count)
message(STATUS "format check: ${count} files with ${version}")

if(FIX)
  execute_process(COMMAND "${CLANG_FORMAT}" -i --style=file ${files}
                  WORKING_DIRECTORY "${source_dir}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "format: clang-format failed")
  endif()
  message(STATUS "format: ${count} files laid out")
  return()
endif()

set(differ)
foreach(file IN LISTS files)
  execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror --style=file "${file}"
                  WORKING_DIRECTORY "${source_dir}"
                  RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    list(APPEND differ "${file}")
  endif()
endforeach()

if(differ)
  list(LENGTH differ count)
  list(JOIN differ "\n  " shown)
  message(FATAL_ERROR
          "format check: ${count} files differ from .clang-format:\n  ${shown}\n"
          "See each with: clang-format --dry-run FILE; reformat them with:\n"
          "  cmake -DFIX=ON -P tools/check_format.cmake")
endif()
message(STATUS "format check: passed")
