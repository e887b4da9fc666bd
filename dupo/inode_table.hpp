// Which destination each source (device, inode) of the current operand was
// copied to, and which directories the operand created.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

// Creates the process table; out of memory ends the run.
void inode_table_init(std::uint32_t bucket_count, std::uint32_t entry_capacity);
// Forgets every entry; sizes stay.
void inode_table_clear();

// Records that `source` (inode, device) is copied to `dest`. Returns the
// destination of an earlier copy of the same source, or null. The table keeps
// its own copy of `dest` until the next clear.
const char* note_copied(const char* dest, ino_t inode, dev_t device);

// Records a directory the operand created. On failure to read its status
// reports "%s" with the quoted name and returns 1; 0 otherwise.
int note_created(const char* dest);

// Reproduces a hard link among copied files: `source` was already copied to
// `earlier_copy`. Returns 0, or -1 after reporting (the caller undoes a backup
// and fails).
int link_to_earlier_copy(const char* source, const char* dest, const struct stat& source_status,
                         const char* earlier_copy);
