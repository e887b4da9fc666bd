// Unit tests of the skip set and of the ELF hash it files names by.
#include "erado/skip_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pinned: only exact values show bytes taken as signed (0xff) and the top bits folded back.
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

TEST(skip_set, holds_what_was_added_and_nothing_else) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("entry-" + std::to_string(i));
  skip_set skipped;
  EXPECT_FALSE(skipped.contains("entry-0"));
  for (int i = 0; i < 100; i += 2) skipped.add(names[static_cast<std::size_t>(i)].data());
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
    // Probes are other copies of the text: names are compared, not pointers.
    EXPECT_EQ(skipped.contains(std::string(names[static_cast<std::size_t>(i)]).c_str()),
              i % 2 == 0);
  }
}

}  // namespace
