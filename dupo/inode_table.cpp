#include "dupo/inode_table.hpp"

#include <cassert>
#include <cerrno>
#include <type_traits>
#include <unistd.h>

#include "dupo/copy.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/xalloc.hpp"

namespace {

inode_table the_table;

// Empties the chains without touching the pool's size or the kept names;
// growth needs exactly this, clear adds the release of the names.
void empty_chains(inode_table& table) {
  table.entries_used = 0;
  table.buckets.assign(table.bucket_count, nullptr);
}

// Doubles the pool and the bucket array and chains the kept entries anew,
// each in the pool slot it already had.
void grow(inode_table& table) {
  if (table.entry_capacity > UINT32_MAX / 2 || table.bucket_count > UINT32_MAX / 2) {
    out_of_memory();
  }
  const std::uint32_t kept = table.entries_used;
  table.entry_capacity *= 2;
  table.bucket_count *= 2;
  table.entry_pool.resize(table.entry_capacity);
  empty_chains(table);
  for (std::uint32_t i = 0; i < kept; ++i) {
    const inode_entry entry = table.entry_pool[i];
    const char* found = inode_table_find_or_add(table, entry.inode_number, entry.device_number,
                                                entry.dest_name);
    assert(found == nullptr && "kept entries are distinct");
    (void)found;
  }
}

// The most recently added entry takes the table's own copy of its name.
void keep_name_of_last_entry(const char* name) {
  assert(the_table.entries_used > 0);
  the_table.kept_names.emplace_front(name);
  the_table.entry_pool[the_table.entries_used - 1].dest_name = the_table.kept_names.front().c_str();
}

}  // namespace

std::uint32_t inode_bucket(ino_t inode, std::uint32_t bucket_count) {
  using signed_inode = std::make_signed_t<ino_t>;
  const auto wide = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(static_cast<signed_inode>(inode)));
  return static_cast<std::uint32_t>(wide % bucket_count);
}

const char* inode_table_find_or_add(inode_table& table, ino_t inode, dev_t device,
                                    const char* name) {
  assert(table.bucket_count > 0 && table.buckets.size() == table.bucket_count);
  const std::uint32_t bucket = inode_bucket(inode, table.bucket_count);
  for (const inode_entry* entry = table.buckets[bucket]; entry != nullptr;
       entry = entry->chain_next) {
    if (entry->inode_number == inode && entry->device_number == device) {
      return entry->dest_name;
    }
  }
  assert(table.entries_used < table.entry_capacity);
  inode_entry& fresh = table.entry_pool[table.entries_used++];
  fresh.inode_number = inode;
  fresh.device_number = device;
  fresh.dest_name = name;
  fresh.chain_next = table.buckets[bucket];
  table.buckets[bucket] = &fresh;
  return nullptr;
}

void inode_table_init(std::uint32_t bucket_count, std::uint32_t entry_capacity) {
  assert(bucket_count > 0 && entry_capacity > 0);
  the_table.bucket_count = bucket_count;
  the_table.entry_capacity = entry_capacity;
  the_table.entry_pool.assign(entry_capacity, inode_entry{});
  the_table.kept_names.clear();
  empty_chains(the_table);
}

void inode_table_clear() {
  empty_chains(the_table);
  the_table.kept_names.clear();
}

const char* inode_table_add(ino_t inode, dev_t device, const char* name) {
  if (the_table.entries_used >= the_table.entry_capacity) {
    grow(the_table);
  }
  return inode_table_find_or_add(the_table, inode, device, name);
}

const inode_table& process_inode_table() { return the_table; }

const char* note_copied(const char* dest, ino_t inode, dev_t device) {
  const char* earlier = inode_table_add(inode, device, dest);
  if (earlier == nullptr) {
    keep_name_of_last_entry(dest);
  }
  return earlier;
}

int note_created(const char* dest) {
  struct stat status {};
  if (stat(dest, &status) != 0) {
    const int error = errno;  // quoting may disturb errno
    report_error(0, error, "%s", quote_name(dest));
    return 1;
  }
  if (inode_table_add(status.st_ino, status.st_dev, dest) == nullptr) {
    keep_name_of_last_entry(dest);
  }
  return 0;
}

int link_to_earlier_copy(const char* source, const char* dest, const struct stat& source_status,
                         const char* earlier_copy) {
  if (!S_ISDIR(source_status.st_mode)) {
    if (link(earlier_copy, dest) == 0) {
      return 0;
    }
    const int error = errno;  // quoting may disturb errno
    report_error(0, error, "cannot create hard link %s to %s", quote_name_in_slot(0, dest),
                 quote_name_in_slot(1, earlier_copy));
    return -1;
  }
  if (same_entry(source, earlier_copy)) {
    report_error(0, 0, "cannot copy a directory, %s, into itself, %s",
                 quote_name_in_slot(0, top_source_name), quote_name_in_slot(1, top_dest_name));
    return -1;
  }
  report_error(0, 0, "will not create hard link %s to directory %s", quote_name_in_slot(0, dest),
               quote_name_in_slot(1, earlier_copy));
  return -1;
}
