// The chained hash table: creation, lookup, insertion with growth, resizing.
#include "erado/hash.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>

const table_tuning default_table_tuning = {0.0f, 1.0f, 0.8f, 1.414f, false};

namespace {

// An allocation for a table of tuning `t`.
void* table_allocate(const table_tuning& t, std::size_t size) {
  return t.allocate != nullptr ? t.allocate(size) : std::malloc(size);
}

constexpr std::uint32_t largest_table_prime = 4294967291u;

bool tuning_rules_hold(const table_tuning& t) {
  // Written so that a not-a-number value fails every comparison.
  return t.grow_load > 0.0f && t.grow_load < 1.0f && t.grow_ratio > 1.0f && t.shrink_load >= 0.0f &&
         t.shrink_load < 1.0f && t.shrink_load < t.shrink_ratio && t.shrink_ratio <= 1.0f &&
         t.shrink_load < t.grow_load;
}

// Makes the table use the default tuning when its own breaks the rules.
void use_default_tuning_if_invalid(chained_table* table) {
  if (!tuning_rules_hold(*table->tuning)) table->tuning = &default_table_tuning;
}

// A hint truncated toward zero; false when it does not fit. The arithmetic
// behind it is done in double precision so that 16 / 0.8f stays below 20,
// as it does with extended-precision evaluation.
bool truncate_hint(double value, std::uint32_t* hint) {
  if (!(value >= 0.0) || value >= 4294967296.0) return false;
  *hint = static_cast<std::uint32_t>(value);
  return true;
}

chained_entry* bucket_of(const chained_table* table, const void* item) {
  chained_entry* bucket = table->buckets + table->hash_fn(item, table->bucket_count);
  assert(bucket < table->bucket_limit && "bucket < table->bucket_limit");
  return bucket;
}

void* table_find(const chained_table* table, const void* probe, chained_entry** bucket_out) {
  chained_entry* bucket = bucket_of(table, probe);
  *bucket_out = bucket;
  if (bucket->item == nullptr) return nullptr;
  for (chained_entry* cursor = bucket; cursor != nullptr; cursor = cursor->link)
    if (table->equal_fn(probe, cursor->item)) return cursor->item;
  return nullptr;
}

chained_entry* take_spare_entry(chained_table* table) {
  chained_entry* node = table->spare_entries;
  if (node != nullptr) {
    table->spare_entries = node->link;
    return node;
  }
  return static_cast<chained_entry*>(table_allocate(*table->tuning, sizeof(chained_entry)));
}

std::size_t count_spares(const chained_table* table) {
  std::size_t count = 0;
  for (const chained_entry* node = table->spare_entries; node != nullptr; node = node->link)
    ++count;
  return count;
}

// The number of old head items that would land on an occupied head of
// `fresh`, moving in the same order as table_resize does. Only those need a
// node that the move cannot take from the old chains.
std::size_t nodes_needed_for_move(const chained_table* table, chained_table* fresh) {
  std::size_t needed = 0;
  for (chained_entry* bucket = table->buckets; bucket < table->bucket_limit; ++bucket) {
    if (bucket->item == nullptr) continue;
    for (chained_entry* cursor = bucket; cursor != nullptr; cursor = cursor->link) {
      chained_entry* target = bucket_of(fresh, cursor->item);
      if (target->item == nullptr)
        target->item = cursor->item;  // marks the head as taken
      else if (cursor == bucket)
        ++needed;
    }
  }
  for (chained_entry* bucket = fresh->buckets; bucket < fresh->bucket_limit; ++bucket)
    bucket->item = nullptr;
  return needed;
}

void free_record(chained_table* table) {
  std::free(table->buckets);
  std::free(table);
}

// Stores `item` in a node behind the occupied head `bucket`; null when no
// node can be had.
void* chain_behind_head(chained_table* table, chained_entry* bucket, void* item) {
  chained_entry* node = take_spare_entry(table);
  if (node == nullptr) return nullptr;
  node->item = item;
  node->link = bucket->link;
  bucket->link = node;
  ++table->entry_count;
  return item;
}

bool over_load(const chained_table* table) {
  return static_cast<double>(table->used_bucket_count) >
         static_cast<double>(table->tuning->grow_load) * table->bucket_count;
}

// Grows the table when its used buckets pass the tuning's load; false when
// the growth failed for want of memory.
bool grow_if_over_loaded(chained_table* table) {
  if (!over_load(table)) return true;
  use_default_tuning_if_invalid(table);
  if (!over_load(table)) return true;
  const table_tuning& t = *table->tuning;
  double wanted = static_cast<double>(table->bucket_count) * t.grow_ratio;
  if (!t.sizes_are_buckets) wanted *= t.grow_load;
  std::uint32_t hint;
  return truncate_hint(wanted, &hint) && table_resize(table, hint);
}

// Adds spare nodes to `fresh` until it holds all that moving `table`'s items
// into it will take; false when memory runs out.
bool reserve_nodes_for_move(const chained_table* table, chained_table* fresh) {
  std::size_t needed = nodes_needed_for_move(table, fresh);
  for (std::size_t have = count_spares(fresh); have < needed; ++have) {
    auto* node = static_cast<chained_entry*>(table_allocate(*fresh->tuning, sizeof(chained_entry)));
    if (node == nullptr) return false;
    node->link = fresh->spare_entries;
    fresh->spare_entries = node;
  }
  return true;
}

// Moves `cursor`'s item into its bucket of `fresh`. A head item moves into a
// free head, or into a reserved node; an overflow node moves whole, or
// becomes a spare when its item takes a free head.
void move_one(chained_entry* cursor, bool is_head, chained_table* fresh) {
  chained_entry* target = fresh->buckets + fresh->hash_fn(cursor->item, fresh->bucket_count);
  assert(target < fresh->bucket_limit && "new_bucket < new_table->bucket_limit");
  if (target->item == nullptr) {
    target->item = cursor->item;
    ++fresh->used_bucket_count;
    if (!is_head) {
      cursor->link = fresh->spare_entries;
      fresh->spare_entries = cursor;
    }
    return;
  }
  chained_entry* node = cursor;
  if (is_head) {
    node = take_spare_entry(fresh);
    assert(node != nullptr && "nodes were obtained before the move");
    node->item = cursor->item;
  }
  node->link = target->link;
  target->link = node;
}

void move_items(chained_table* table, chained_table* fresh) {
  for (chained_entry* bucket = table->buckets; bucket < table->bucket_limit; ++bucket) {
    if (bucket->item == nullptr) continue;
    for (chained_entry* cursor = bucket; cursor != nullptr;) {
      chained_entry* next = cursor->link;
      move_one(cursor, cursor == bucket, fresh);
      cursor = next;
    }
  }
}

// Gives `table` the buckets, nodes and tuning of `fresh` and frees the rest.
void adopt_buckets(chained_table* table, chained_table* fresh) {
  std::free(table->buckets);
  table->buckets = fresh->buckets;
  table->bucket_limit = fresh->bucket_limit;
  table->bucket_count = fresh->bucket_count;
  table->used_bucket_count = fresh->used_bucket_count;
  table->spare_entries = fresh->spare_entries;
  table->tuning = fresh->tuning;
  std::free(fresh);
}

}  // namespace

bool is_table_prime(std::uint32_t n) {
  std::uint64_t divisor = 3;
  std::uint64_t square = 9;
  while (square < n && n % divisor != 0) {
    ++divisor;
    square += 4 * divisor;
    ++divisor;
  }
  return n % divisor != 0;
}

std::uint32_t next_table_size(std::uint32_t n) {
  if (n < 10) n = 10;
  if (n > largest_table_prime) return 0;
  n |= 1;
  while (!is_table_prime(n)) n += 2;
  return n;
}

chained_table* table_create(std::uint32_t size_hint, const table_tuning* tuning,
                            table_hash_fn hash_fn, table_equal_fn equal_fn,
                            table_release_fn release_fn) {
  if (hash_fn == nullptr || equal_fn == nullptr) return nullptr;
  const table_tuning& wanted = tuning != nullptr ? *tuning : default_table_tuning;
  auto* table = static_cast<chained_table*>(table_allocate(wanted, sizeof(chained_table)));
  if (table == nullptr) return nullptr;
  std::memset(static_cast<void*>(table), 0, sizeof *table);
  table->tuning = &wanted;
  if (!tuning_rules_hold(*table->tuning)) {
    std::free(table);
    return nullptr;
  }
  if (!table->tuning->sizes_are_buckets &&
      !truncate_hint(static_cast<double>(size_hint) / table->tuning->grow_load, &size_hint)) {
    std::free(table);
    return nullptr;
  }
  table->bucket_count = next_table_size(size_hint);
  std::size_t bytes = sizeof(chained_entry) * std::size_t{table->bucket_count};
  if (table->bucket_count != 0)
    table->buckets = static_cast<chained_entry*>(table_allocate(wanted, bytes));
  if (table->buckets == nullptr) {
    std::free(table);
    return nullptr;
  }
  std::memset(static_cast<void*>(table->buckets), 0, bytes);
  table->bucket_limit = table->buckets + table->bucket_count;
  table->hash_fn = hash_fn;
  table->equal_fn = equal_fn;
  table->release_fn = release_fn;
  return table;
}

void* table_lookup(const chained_table* table, const void* probe) {
  chained_entry* bucket;
  return table_find(table, probe, &bucket);
}

void* table_insert(chained_table* table, void* item) {
  assert(item != nullptr && "entry");
  chained_entry* bucket;
  if (void* stored = table_find(table, item, &bucket)) return stored;
  if (bucket->item != nullptr) return chain_behind_head(table, bucket, item);

  bucket->item = item;
  ++table->used_bucket_count;
  ++table->entry_count;
  return grow_if_over_loaded(table) ? item : nullptr;
}

bool table_resize(chained_table* table, std::uint32_t size_hint) {
  chained_table* fresh = table_create(size_hint, table->tuning, table->hash_fn, table->equal_fn,
                                      table->release_fn);
  if (fresh == nullptr) return false;
  fresh->spare_entries = table->spare_entries;
  table->spare_entries = nullptr;

  // Get every node the move will need before moving anything, so that a
  // failure leaves the old chains untouched.
  if (!reserve_nodes_for_move(table, fresh)) {
    table->spare_entries = fresh->spare_entries;
    free_record(fresh);
    return false;
  }
  move_items(table, fresh);
  adopt_buckets(table, fresh);
  return true;
}

void table_destroy(chained_table* table) {
  if (table->release_fn != nullptr && table->entry_count != 0) {
    for (chained_entry* bucket = table->buckets; bucket < table->bucket_limit; ++bucket) {
      if (bucket->item == nullptr) continue;
      for (chained_entry* cursor = bucket; cursor != nullptr; cursor = cursor->link)
        table->release_fn(cursor->item);
    }
  }
  for (chained_entry* bucket = table->buckets; bucket < table->bucket_limit; ++bucket) {
    chained_entry* cursor = bucket->link;
    while (cursor != nullptr) {
      chained_entry* next = cursor->link;
      std::free(cursor);
      cursor = next;
    }
  }
  chained_entry* spare = table->spare_entries;
  while (spare != nullptr) {
    chained_entry* next = spare->link;
    std::free(spare);
    spare = next;
  }
  free_record(table);
}
