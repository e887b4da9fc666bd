// A hash table of untyped item pointers with separate chaining. The caller
// supplies hashing and equality; the table never looks inside an item. The
// bucket count is always a prime of at least 11, and the table grows when
// the fraction of used buckets passes the tuning's grow_load.
//
// Allocation failures never end the run here: they answer null or false and
// leave the table whole and usable.
#pragma once

#include <cstddef>
#include <cstdint>

// One slot: a bucket head inside the bucket array, or an overflow node.
struct chained_entry {
  void* item;           // null in a head: the bucket is empty
  chained_entry* link;  // next overflow node of the chain
};

struct table_tuning {
  float shrink_load;
  float shrink_ratio;
  float grow_load;
  float grow_ratio;
  bool sizes_are_buckets;  // hints are bucket counts, not expected item counts
  // The allocator behind every record, bucket array and node; null for
  // malloc. A test seam: lets unit tests make any one allocation fail.
  void* (*allocate)(std::size_t size) = nullptr;
};

// shrink_load 0.0, shrink_ratio 1.0, grow_load 0.8, grow_ratio 1.414, hints
// are item counts, malloc.
extern const table_tuning default_table_tuning;

// (item, bucket count) => bucket index below the count.
using table_hash_fn = std::size_t (*)(const void* item, std::size_t bucket_count);
// (probe, stored item) => equal; always called with the probe first.
using table_equal_fn = bool (*)(const void* probe, const void* stored);
using table_release_fn = void (*)(void* item);

struct chained_table {
  chained_entry* buckets;
  const chained_entry* bucket_limit;  // one past the last bucket
  std::uint32_t bucket_count;
  std::size_t used_bucket_count;
  std::size_t entry_count;
  const table_tuning* tuning;  // borrowed: must outlive the table
  table_hash_fn hash_fn;
  table_equal_fn equal_fn;
  table_release_fn release_fn;   // may be null
  chained_entry* spare_entries;  // overflow nodes kept for reuse
};

// The smallest prime bucket count for a hint: at least 11, odd, prime by
// trial division. Hints past the largest 32-bit prime answer 0.
//   0 => 11    10 => 13    13 => 17    16 => 19    17 => 17
std::uint32_t next_table_size(std::uint32_t n);

// Trial division for odd n >= 3.
bool is_table_prime(std::uint32_t n);

// A new empty table; null when a callback is missing, the tuning (null means
// default_table_tuning) is invalid, or memory runs out. Unless the tuning
// says sizes_are_buckets the hint is an expected item count and is divided
// by grow_load first: with the default tuning a hint of 13 gives 17 buckets.
[[nodiscard]] chained_table* table_create(std::uint32_t size_hint, const table_tuning* tuning,
                                          table_hash_fn hash_fn, table_equal_fn equal_fn,
                                          table_release_fn release_fn);

// The first stored item equal to `probe`, or null.
[[nodiscard]] void* table_lookup(const chained_table* table, const void* probe);

// Stores `item` (not null) and answers it; answers the equal item already
// stored instead, changing nothing. Null on memory failure: either the item
// could not be stored, or it was stored and the growth that followed failed.
[[nodiscard]] void* table_insert(chained_table* table, void* item);

// Rebuilds the chains for the bucket count that `size_hint` gives. False when
// memory runs out; the table then holds every item exactly as before.
[[nodiscard]] bool table_resize(chained_table* table, std::uint32_t size_hint);

// Calls release_fn on every item (when set), then frees every node, the
// bucket array and the record. The tuning is not freed.
void table_destroy(chained_table* table);
