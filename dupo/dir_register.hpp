// The source directories one operand copied, kept compactly (a few dozen
// bytes each: the identity, and the name of the copy as the part after its
// parent's), so that a directory met again under another name is refused
// instead of copied twice. Emptied at the start of each operand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/file_identity.hpp"

// One recorded directory; no_dir_record for none.
using dir_record = std::uint32_t;
constexpr dir_record no_dir_record = UINT32_MAX;

// Forgets every record.
void dir_register_clear();

// The record of source directory `source` when it was met before. Else
// records it, into `recorded`, as copied to `dest_shown`: the name of the
// copy of `parent` followed by the bytes of `dest_shown` after its first
// `parent_length` (all of them when `parent` is no_dir_record); and returns
// no_dir_record. Running out of memory ends the run.
dir_record meet_source_dir(const file_identity& source, dir_record parent, const char* dest_shown,
                           std::size_t parent_length, dir_record& recorded);

// The full name of the copy of `record`, valid until the next call.
const char* dir_copy_name(dir_record record);
