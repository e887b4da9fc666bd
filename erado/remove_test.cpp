#include "erado/remove.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(entry_name_hash, is_the_elf_hash_with_signed_bytes) {
  struct row {
    const char* name;
    std::size_t hash;  // modulo a prime above every value here
  };
  const row rows[] = {
      {"", 0},
      {"a", 97},
      {"ab", 1650},
      {"abcdefghij", 180004458},  // the top bits fold back in
      {"\xff", 268435215},         // a negative byte
      {"name-12345.txt", 240146660},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(entry_name_hash(r.name, 4294967291u), r.hash);
  }
  EXPECT_EQ(entry_name_hash("ab", 17), 1650u % 17);
}

TEST(entry_names_equal, compares_whole_strings) {
  EXPECT_TRUE(entry_names_equal("file", "file"));
  EXPECT_FALSE(entry_names_equal("file", "file2"));
  EXPECT_FALSE(entry_names_equal("File", "file"));
}

}  // namespace
