// Which destination each source (device, inode) of the current operand was
// copied to, and which directories the operand created. One process table,
// created by the driver and emptied after each operand.
#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// One recorded source. The inode number keeps the host's full width: a
// narrower field would let two different files of one device meet as one.
struct inode_entry {
  ino_t inode_number = 0;
  dev_t device_number = 0;
  const char* dest_name = nullptr;  // not owned
  inode_entry* chain_next = nullptr;
};

// Entries come from one pool filled from the front; `buckets` holds the head
// of each chain. Invariants: an (inode, device) pair occurs at most once;
// entries_used <= entry_capacity == entry_pool.size(); every used entry is
// on the chain of its bucket.
struct inode_table {
  std::uint32_t bucket_count = 0;
  std::vector<inode_entry> entry_pool;
  std::uint32_t entry_capacity = 0;
  std::uint32_t entries_used = 0;
  std::vector<inode_entry*> buckets;
};

// Chain of `inode`: the number widened with its sign to 64 bits, taken as
// unsigned, modulo `bucket_count`.
std::uint32_t inode_bucket(ino_t inode, std::uint32_t bucket_count);

// The dest_name of the entry for (inode, device) when there is one; nothing
// changes then. Otherwise fills the next pool entry with the three values,
// puts it at the head of its chain and returns null.
// REQUIRES: table.entries_used < table.entry_capacity.
const char* inode_table_find_or_add(inode_table& table, ino_t inode, dev_t device,
                                    const char* name);

// Creates the process table (the driver passes 100 and 70); out of memory
// ends the run.
void inode_table_init(std::uint32_t bucket_count, std::uint32_t entry_capacity);
// Forgets every entry and releases the kept names; sizes stay.
void inode_table_clear();
// inode_table_find_or_add on the process table, after doubling both its
// sizes when the pool is full. `name` must live until the next clear.
const char* inode_table_add(ino_t inode, dev_t device, const char* name);
// The process table, for inspection.
const inode_table& process_inode_table();

// Records that `source` (inode, device) is copied to `dest`. Returns the
// destination of an earlier copy of the same source, or null. The table keeps
// its own copy of `dest` until the next clear; a returned name stays valid
// until the next note_copied or note_created.
const char* note_copied(const char* dest, ino_t inode, dev_t device);

// Records a directory the operand created, by the status of `dest`
// (following links). On failure to read it reports "%s" with the quoted name
// and the error text and returns 1; 0 otherwise.
int note_created(const char* dest);

// Reproduces a hard link among copied files: `source` was already copied to
// `earlier_copy`. A non-directory becomes a hard link `dest` to the earlier
// copy. A directory is refused: as copied into itself when `source` is the
// earlier copy's own entry (a directory this operand created), otherwise as
// a hard link to a directory. Returns 0, or -1 after reporting (the caller
// undoes a backup and fails).
int link_to_earlier_copy(const char* source, const char* dest, const struct stat& source_status,
                         const char* earlier_copy);
