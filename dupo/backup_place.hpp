// Where a backup name is made, and what making it asks of that directory:
// its identity, its limit on name length, its entries.
#pragma once

#include "support/dir_stream.hpp"
#include "support/file_identity.hpp"

// An operand's directory, named by the operand's directory part, or a
// directory held open, whose entries are single components.
struct backup_place {
  int directory_fd;  // AT_FDCWD for an operand
  const char* file;
};

// The directory's limit on the length of a name; 255 when it gives none.
[[nodiscard]] long name_limit_at(const backup_place& at);

// Whether `name`, named as `at.file` is, is an entry there now; a link
// there counts as itself.
[[nodiscard]] bool name_taken(const backup_place& at, const char* name);

// The identity of the directory that holds `at.file`; false when it cannot
// be examined.
[[nodiscard]] bool directory_identity(const backup_place& at, file_identity& identity);

// The name of `at.file` inside its directory.
[[nodiscard]] const char* component_of(const backup_place& at);

// A listing of the directory that holds `at.file`; its get() is null, with
// errno set, when the directory cannot be opened.
[[nodiscard]] dir_stream listing_of(const backup_place& at);
