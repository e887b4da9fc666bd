// The names under which the copy tool keeps the files it replaces: a simple
// backup adds a fixed suffix, a numbered one ".~N~" with N one above the
// highest number already present in the directory. Every name is fitted to
// the directory's limit on name length (dupo/backup_names.hpp).
#pragma once

#include <string>
#include <string_view>

#include "dupo/backup_kind.hpp"
// backup_index_refresh: a copy keeps the numbering in step with what it did.
#include "dupo/backup_numbers.hpp"

// The name under which `file` (the destination as the engine names it, with
// its directory part) is kept before it is replaced: a simple one adds
// `suffix`, a numbered one reads and keeps its directory's numbers in
// `numbering`, the run's. A numbered name scans
// the file's directory; an unreadable directory holds no numbered backups.
// A numbered name that is already taken (on short names an older backup's
// number may not read back) gives way to the next free number, so no
// backup is replaced; "" when no free numbered name fits. A simple name
// that had to be shortened to fit may be another file's: "" when something
// is there already. Each directory is read once per run; later names come
// from what was read and from backup_index_refresh.
// REQUIRES: kind != backup_none.
[[nodiscard]] std::string make_backup_name(const char* file, backup_type kind,
                                           std::string_view suffix, backup_numbering& numbering);

// make_backup_name for `file`, a single component of the directory open as
// `directory_fd` (a ':' or '\' in it is part of the name): the scan, the
// name limit and the test for a taken name go through the descriptor. The
// result is a component of the same directory.
[[nodiscard]] std::string make_backup_name_at(int directory_fd, const char* file, backup_type kind,
                                              std::string_view suffix, backup_numbering& numbering);

// Reports that `file` cannot be backed up because no free name fits, for a
// make_backup_name that gave "".
void report_no_backup_name(const char* file);
