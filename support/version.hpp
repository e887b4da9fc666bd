// The version text every tool prints for --version.
#pragma once

#include <cstdio>

// "<command> (<package>) <version>", the author line, a blank line, the
// copyright line and the licence notice.
void print_version(std::FILE* stream, const char* command_name, const char* package,
                   const char* version, const char* authors);

// Package name and version of every tool. The version is the build's
// project version, so it is set in one place.
constexpr const char* corvale_package = "corvale";
extern const char* const corvale_version;
constexpr const char* corvale_authors = "the corvale developers";
