# Checks that the newest entry of debian/changelog packages the project's
# version, without the Debian tools that packaging.deb needs for the same.
#
#   cmake -DCHANGELOG=<debian/changelog> -DVERSION=<project version> -P changelog_version_test.cmake

cmake_minimum_required(VERSION 3.25)

file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
# "corvale (4.1-1) unstable; urgency=medium": the version up to the last
# "-" is the upstream one.
if(NOT first MATCHES "^corvale \\(([^) ]+)\\) ")
  message(FATAL_ERROR "${CHANGELOG}: no version in its first line: ${first}")
endif()
string(REGEX REPLACE "-[^-]*$" "" upstream "${CMAKE_MATCH_1}")
if(NOT upstream STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} packages ${upstream}, the project is ${VERSION}")
endif()
message(STATUS "debian/changelog packages ${VERSION}")
