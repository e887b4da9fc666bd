// Backup kinds and backup names of files that the copy tool replaces.
#pragma once

#include <string>

enum backup_type { backup_none, backup_simple, backup_existing, backup_numbered };

// Suffix of simple backups; "~" until the driver installs another.
extern std::string plain_backup_suffix;

// The kind named by `word` (may be null or empty: then VERSION_CONTROL, then
// backup_existing). An invalid or ambiguous word is reported under `context`
// with the valid words, and `die_routine` (the usage-error exit) is called.
backup_type choose_backup_type(const char* context, const char* word, void (*die_routine)());

// The name under which `file` is kept before it is replaced.
// REQUIRES: kind != backup_none.
std::string make_backup_name(const char* file, backup_type kind);
