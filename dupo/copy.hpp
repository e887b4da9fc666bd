// The copy engine's public face: the entry that copies one source name to
// one destination name.
#pragma once

#include "dupo/settings.hpp"

// The names of the current copy_path call.
extern const char* top_source_name;
extern const char* top_dest_name;

// Copies `source` to `dest`. `dest_absent` tells that the destination is
// known not to exist. Reports every failure itself. Returns 0 on success, 1
// on failure.
int copy_path(const char* source, const char* dest, bool dest_absent, const copy_settings& settings);
