// The skip set of one walk level, on the hash table, and its name hashing.
#include "erado/skip_set.hpp"

#include <cstdint>
#include <cstring>

#include "erado/hash.hpp"
#include "support/xalloc.hpp"

namespace {

// A level seldom skips more than a few names.
constexpr std::uint32_t expected_names = 13;

}  // namespace

skip_set::~skip_set() {
  if (table_ != nullptr) table_destroy(table_);
}

bool skip_set::contains(const char* name) const {
  return table_ != nullptr && table_lookup(table_, name) != nullptr;
}

void skip_set::add(char* name) {
  if (table_ == nullptr) {
    table_ = table_create(expected_names, tuning_, entry_name_hash, entry_names_equal, nullptr);
    if (table_ == nullptr) out_of_memory();
  }
  if (table_insert(table_, name) == nullptr) out_of_memory();
}

std::size_t entry_name_hash(const void* name, std::size_t bucket_count) {
  std::uint32_t h = 0;
  for (const char* p = static_cast<const char*>(name); *p != '\0'; ++p) {
    h = (h << 4) + static_cast<std::uint32_t>(static_cast<signed char>(*p));
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h % bucket_count;
}

bool entry_names_equal(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}
