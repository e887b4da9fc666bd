// Unit tests of the hash table: bucket counts, growth, and resizing that runs out of memory.
#include "erado/hash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::size_t hash_int(const void* item, std::size_t buckets) {
  return *static_cast<const unsigned*>(item) % buckets;
}

bool equal_int(const void* a, const void* b) {
  return *static_cast<const unsigned*>(a) == *static_cast<const unsigned*>(b);
}

// Every item lands in bucket 0, so each further item needs an overflow node.
std::size_t hash_to_zero(const void*, std::size_t) { return 0; }

int released = 0;
void count_release(void*) { ++released; }

// Recounts the chains, so a test sees any damage the counters would hide.
void expect_consistent(const chained_table* table) {
  std::size_t used = 0;
  std::size_t entries = 0;
  for (const chained_entry* b = table->buckets; b < table->bucket_limit; ++b) {
    if (b->item == nullptr) {
      EXPECT_EQ(b->link, nullptr);
      continue;
    }
    ++used;
    for (const chained_entry* e = b; e != nullptr; e = e->link) {
      ++entries;
      EXPECT_EQ(table->buckets + table->hash_fn(e->item, table->bucket_count), b);
    }
  }
  EXPECT_EQ(used, table->used_bucket_count);
  EXPECT_EQ(entries, table->entry_count);
}

struct table_guard {
  chained_table* table;
  ~table_guard() {
    if (table != nullptr) table_destroy(table);
  }
};

// Pinned: the resize tests stage their collisions on exactly these sizes.
TEST(table_size, bucket_counts_for_hints) {
  struct row {
    std::uint32_t hint;
    std::uint32_t buckets;
  };
  const row rows[] = {{0, 11}, {10, 13}, {13, 17}, {16, 19}, {100, 127}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.hint);
    table_guard t{table_create(r.hint, nullptr, hash_int, equal_int, nullptr)};
    ASSERT_NE(t.table, nullptr);
    EXPECT_EQ(t.table->bucket_count, r.buckets);
    EXPECT_EQ(t.table->bucket_limit, t.table->buckets + r.buckets);
  }
}

TEST(table_size, primes_by_trial_division) {
  const std::uint32_t primes[] = {11, 13, 17, 23, 37, 53, 4294967291u};
  for (std::uint32_t p : primes) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(is_table_prime(p));
    EXPECT_EQ(next_table_size(p), p);
  }
  const std::uint32_t composites[] = {9, 15, 25, 49, 121, 4294967295u};
  for (std::uint32_t c : composites) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(is_table_prime(c));
  }
  EXPECT_EQ(next_table_size(24), 29u);
  EXPECT_EQ(next_table_size(4294967292u), 0u);
}

TEST(table_create, refuses_missing_callbacks_and_invalid_tunings) {
  EXPECT_EQ(table_create(13, nullptr, nullptr, equal_int, nullptr), nullptr);
  EXPECT_EQ(table_create(13, nullptr, hash_int, nullptr, nullptr), nullptr);

  struct row {
    const char* what;
    table_tuning tuning;
  };
  const float nan = std::nanf("");
  const row rows[] = {
      {"grow_load 1", {0.0f, 1.0f, 1.0f, 1.414f, false}},
      {"grow_load 0", {0.0f, 1.0f, 0.0f, 1.414f, false}},
      {"grow_ratio 1", {0.0f, 1.0f, 0.8f, 1.0f, false}},
      {"shrink_load negative", {-0.1f, 1.0f, 0.8f, 1.414f, false}},
      {"shrink_load equal to grow_load", {0.5f, 1.0f, 0.5f, 1.414f, false}},
      {"shrink_ratio above 1", {0.0f, 1.5f, 0.8f, 1.414f, false}},
      {"shrink_ratio equal to shrink_load", {0.3f, 0.3f, 0.8f, 1.414f, false}},
      {"grow_load not a number", {0.0f, 1.0f, nan, 1.414f, false}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(table_create(13, &r.tuning, hash_int, equal_int, nullptr), nullptr);
  }
}

TEST(table_insert, duplicates_and_chains) {
  table_guard t{table_create(13, nullptr, hash_to_zero, equal_int, count_release)};
  ASSERT_NE(t.table, nullptr);
  unsigned values[] = {1, 2, 3};
  unsigned same_as_first = 1;
  for (unsigned& v : values) EXPECT_EQ(table_insert(t.table, &v), &v);
  EXPECT_EQ(t.table->used_bucket_count, 1u);
  EXPECT_EQ(t.table->entry_count, 3u);
  // Pinned, since a resize moves items by where they sit: newer overflow
  // items go right after the head.
  EXPECT_EQ(t.table->buckets[0].item, &values[0]);
  EXPECT_EQ(t.table->buckets[0].link->item, &values[2]);
  EXPECT_EQ(t.table->buckets[0].link->link->item, &values[1]);

  EXPECT_EQ(table_insert(t.table, &same_as_first), &values[0]);
  EXPECT_EQ(t.table->entry_count, 3u);
  EXPECT_EQ(table_lookup(t.table, &same_as_first), &values[0]);
  unsigned absent = 9;
  EXPECT_EQ(table_lookup(t.table, &absent), nullptr);
  expect_consistent(t.table);

  released = 0;
  table_destroy(t.table);
  t.table = nullptr;
  EXPECT_EQ(released, 3);
}

// Pinned: the hint passes grow_load twice (times, then divided); only the sizes show a slip.
TEST(table_insert, grows_through_the_prime_sequence_and_keeps_every_item) {
  table_guard t{table_create(13, nullptr, hash_int, equal_int, nullptr)};
  ASSERT_NE(t.table, nullptr);
  std::vector<unsigned> values(200);
  std::vector<std::uint32_t> sizes = {t.table->bucket_count};
  for (unsigned i = 0; i < values.size(); ++i) {
    values[i] = i * 7919u;  // spread over buckets, with collisions
    ASSERT_EQ(table_insert(t.table, &values[i]), &values[i]);
    if (t.table->bucket_count != sizes.back()) sizes.push_back(t.table->bucket_count);
  }
  ASSERT_GE(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], 17u);
  EXPECT_EQ(sizes[1], 23u);
  EXPECT_EQ(sizes[2], 37u);
  EXPECT_EQ(sizes[3], 53u);
  EXPECT_EQ(t.table->entry_count, values.size());
  for (unsigned& v : values) {
    unsigned probe = v;
    EXPECT_EQ(table_lookup(t.table, &probe), &v);
  }
  expect_consistent(t.table);
}

TEST(table_insert, first_growth_comes_with_the_fourteenth_used_bucket) {
  table_guard t{table_create(13, nullptr, hash_int, equal_int, nullptr)};
  std::vector<unsigned> values(14);
  for (unsigned i = 0; i < 13; ++i) {
    values[i] = i;
    ASSERT_EQ(table_insert(t.table, &values[i]), &values[i]);
  }
  EXPECT_EQ(t.table->bucket_count, 17u);
  values[13] = 13;
  ASSERT_EQ(table_insert(t.table, &values[13]), &values[13]);
  EXPECT_EQ(t.table->bucket_count, 23u);
}

// An allocator that refuses once a given number of allocations has been
// made (none while the count is -1), and the default tuning with it.
int allocations_left = -1;
void* limited_allocate(std::size_t size) {
  if (allocations_left == 0) return nullptr;
  if (allocations_left > 0) --allocations_left;
  return std::malloc(size);
}
const table_tuning limited_tuning = {0.0f, 1.0f, 0.8f, 1.414f, false, limited_allocate};

// Limits the allocations of tables with limited_tuning while it lives.
struct allocator_guard {
  explicit allocator_guard(int left) { allocations_left = left; }
  ~allocator_guard() { allocations_left = -1; }
};

TEST(table_resize, leaves_the_table_whole_when_memory_runs_out) {
  // In 17 buckets 0 and 17 share a chain and 53 and 106 have their own; in
  // 53 buckets 0, 53 and 106 share one, so two old head items need nodes.
  // Each run refuses one more of the record, the array and those nodes.
  for (int fail_after = 0; fail_after < 5; ++fail_after) {
    SCOPED_TRACE(fail_after);
    unsigned values[] = {0, 53, 106, 17};
    table_guard t{table_create(13, &limited_tuning, hash_int, equal_int, nullptr)};
    for (unsigned& v : values) ASSERT_EQ(table_insert(t.table, &v), &v);
    ASSERT_EQ(t.table->bucket_count, 17u);
    bool resized;
    {
      allocator_guard limit(fail_after);
      resized = table_resize(t.table, 40);
    }
    EXPECT_EQ(resized, fail_after >= 4);
    EXPECT_EQ(t.table->bucket_count, resized ? 53u : 17u);
    if (!resized) {
      EXPECT_EQ(t.table->buckets[0].item, &values[0]);
      ASSERT_NE(t.table->buckets[0].link, nullptr);
      EXPECT_EQ(t.table->buckets[0].link->item, &values[3]);
    }
    EXPECT_EQ(t.table->entry_count, 4u);
    for (unsigned& v : values) {
      unsigned probe = v;
      EXPECT_EQ(table_lookup(t.table, &probe), &v);
    }
    expect_consistent(t.table);
  }
}

TEST(table_resize, reuses_spare_nodes) {
  table_guard t{table_create(13, &limited_tuning, hash_int, equal_int, nullptr)};
  // 0, 17 and 34 share bucket 0 of 17; in 53 buckets they are apart, which
  // frees two overflow nodes for later use.
  unsigned values[] = {0, 17, 34};
  for (unsigned& v : values) ASSERT_EQ(table_insert(t.table, &v), &v);
  ASSERT_TRUE(table_resize(t.table, 40));
  ASSERT_EQ(t.table->bucket_count, 53u);
  int spares = 0;
  for (chained_entry* e = t.table->spare_entries; e != nullptr; e = e->link) ++spares;
  EXPECT_EQ(spares, 2);
  expect_consistent(t.table);

  // A new overflow item takes a spare node rather than allocating.
  unsigned collides = 53;
  allocator_guard none_left(0);
  EXPECT_EQ(table_insert(t.table, &collides), &collides);
  EXPECT_EQ(t.table->spare_entries->link, nullptr);
}

}  // namespace
