// Which destination each source (device, inode) of the current operand was
// copied to, which directories the operand created, and the identity of the
// file each copy made, which the hard-link step (dupo/hard_links.hpp) links
// to and nothing else. One process table, created by the driver and emptied
// after each operand. The walk records here only files with further names;
// the directories it copies are dupo/dir_register.hpp's.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "support/file_identity.hpp"

// One recorded source. The inode number keeps the host's full width: a
// narrower field would let two different files of one device meet as one.
// The fields are set when a pool slot is filled, and nothing reads a slot
// before that.
struct inode_entry {
  ino_t inode_number;
  dev_t device_number;
  const char* dest_name;  // not owned
  inode_entry* chain_next;
};

// Makes the elements a container adds without writing to them: the pool's
// slots still to be filled stay untouched memory when it doubles, so a
// large table costs its used part, not its capacity.
template <typename T>
struct unwritten_allocator : std::allocator<T> {
  using value_type = T;
  unwritten_allocator() = default;
  template <typename U>
  unwritten_allocator(const unwritten_allocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// Entries come from one pool filled from the front; `buckets` holds the head
// of each chain. Invariants: an (inode, device) pair occurs at most once;
// entries_used <= entry_capacity == entry_pool.size(); every used entry is
// on the chain of its bucket.
struct inode_table {
  std::uint32_t bucket_count = 0;
  std::vector<inode_entry, unwritten_allocator<inode_entry>> entry_pool;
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

// Records a directory the operand created, by the status `made` of its
// new descriptor, as copied to itself.
void note_created(const char* dest, const struct stat& made);

// Records the device and inode of the destination just made for the source
// the last note_copied call recorded (nothing when that call found an
// earlier copy): the hard-link step links only to that file.
void note_copy_made(const struct stat& made);

// The identity in `made` of the copy made for source (inode, device);
// false when there is none or it was never made.
bool earlier_copy_made(ino_t inode, dev_t device, file_identity& made);
