// The hash table under random inserts, lookups, resizes and failing
// allocations agrees with a std::set at every step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>

#include "erado/hash.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// Items are strings; a weak hash makes long chains.
std::size_t weak_hash(const void* item, std::size_t buckets) {
  const auto* text = static_cast<const std::string*>(item);
  // The first byte modulo 3 leaves at most three buckets in use, so 'a' (97) and 'd' (100) both
  // land in bucket 1.
  return text->empty() ? 0 : static_cast<unsigned char>((*text)[0]) % 3 % buckets;
}

std::size_t full_hash(const void* item, std::size_t buckets) {
  return std::hash<std::string>{}(*static_cast<const std::string*>(item)) % buckets;
}

bool equal(const void* probe, const void* stored) {
  return *static_cast<const std::string*>(probe) == *static_cast<const std::string*>(stored);
}

// Which allocations fail: bit i of `failures` fails the i-th from now on.
std::uint64_t failures;
int allocation_number;

// Counts every call, failed ones included. With `failures` at 5 the first and third calls return
// null. From the 65th call on all go to malloc, and testing n first keeps the shift below the
// width of the word.
void* failing_allocate(std::size_t size) {
  const int n = allocation_number++;
  if (n < 64 && ((failures >> n) & 1) != 0) return nullptr;
  return std::malloc(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input{data, size};
  const std::uint8_t settings = input.byte();
  failures = 0;
  allocation_number = 0;
  if ((settings & 1) != 0)
    for (int i = 0; i < 8; ++i) failures = failures << 8 | input.byte();

  const table_tuning tuning = {0.0f,
                               1.0f,
                               0.5f + (settings >> 4) / 32.0f,
                               1.2f + (settings & 6),
                               (settings & 8) != 0,
                               failing_allocate};
  chained_table* table = table_create(input.byte(), &tuning,
                                      (settings & 2) != 0 ? weak_hash : full_hash, equal, nullptr);
  if (table == nullptr) return 0;  // the record itself could not be made

  std::deque<std::string> items;  // stable addresses
  std::set<std::string> model;
  while (!input.empty()) {
    const std::uint8_t op = input.byte();
    std::string key(1, static_cast<char>('a' + input.byte() % 24));
    if ((op & 3) == 0) key += std::to_string(input.byte());
    if ((op & 0xc0) == 0xc0) {
      const bool done = table_resize(table, input.byte());
      if (!done) {
        for (const auto& text : model) require(table_lookup(table, &text) != nullptr, "kept");
      }
    } else if ((op & 0x80) != 0) {
      items.push_back(key);
      void* stored = table_insert(table, &items.back());
      const bool was_there = model.count(key) != 0;
      if (stored != nullptr) {
        require(equal(stored, &key), "answers an equal item");
        require(!was_there || stored != &items.back(), "the earlier item wins");
        model.insert(key);
      } else if (table_lookup(table, &key) != nullptr) {
        model.insert(key);  // stored, then the growth failed
      }
    } else {
      const void* found = table_lookup(table, &key);
      require((found != nullptr) == (model.count(key) != 0), "lookup agrees with the set");
    }
    require(table->entry_count == model.size(), "the count agrees");
    require(table->bucket_count >= 11, "at least 11 buckets");
  }
  for (const auto& text : model) require(table_lookup(table, &text) != nullptr, "all there");
  table_destroy(table);
  return 0;
}
