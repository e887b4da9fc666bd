// Unit tests of the numbered-backup index: it answers as a directory scan
// would, follows names added and removed, and is kept once per directory.
#include "dupo/backup_numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dupo/backup_names.hpp"

namespace {

// What a scan of a directory holding `entries` finds for `base`.
int scanned(const std::vector<std::string>& entries, const std::string& base) {
  int highest = 0;
  for (const std::string& entry : entries) {
    if (entry.size() < base.size()) continue;
    highest = std::max(highest, backup_number_of(base.c_str(), entry.c_str(), base.size()));
  }
  return highest;
}

// Every base against every entry alone and against all of them together:
// the index answers as the scan does, short and case-folded forms, digits
// inside names and numbers too large for another included.
TEST(backup_number_index, answers_as_a_scan_of_the_directory) {
  const std::vector<std::string> entries = {
      "foo.~3~",    "FOO.~4~",     "foo3~",        "foo.3~",         "fo.~5~",
      "f1~",        "foo.~3~x",    "foo~",         "foo.~~",         "bar.~9~",
      "foo.c.~7~",  "foo.c1~",     "readme.t2~",   "readme.10~",     "read100~",
      "x.12~",      "x.12.~13~",   "foo12~",       "foo1.~20~",      "a~",
      "~1~",        ".~2~",        "foo.~0~",      "foo.~007~",      "foo.~2147483647~",
      "foo.~2147483646~",          "Foo.C.~31~",   "foo.~1~2~",      "foo..~6~",
      "fooo.~8~",   "fo1.~9~",     "123~",         "foo.~~5~",       "f.~3~"};
  const std::vector<std::string> bases = {
      "foo",  "FOO",  "foo.c", "fo",   "f",   "foo1", "foo12", "readme.txt", "x.12",
      "x",    "bar",  "baz",   "fooo", "a",   "123",  "1",     "foo.",       "foo..",
      "fo1",  "read", "~",     ".",    "foo.c.~7", "readme.t"};
  backup_number_index all;
  for (const std::string& entry : entries) all.add(entry);
  for (const std::string& base : bases) {
    SCOPED_TRACE(base);
    EXPECT_EQ(all.highest(base), scanned(entries, base));
    for (const std::string& entry : entries) {
      SCOPED_TRACE(entry);
      backup_number_index one;
      one.add(entry);
      EXPECT_EQ(one.highest(base), scanned({entry}, base));
    }
  }
}

TEST(backup_number_index, follows_names_added_and_removed) {
  backup_number_index index;
  EXPECT_EQ(index.highest("dst"), 0);
  index.add("dst.~9~");
  index.add("dst.~10~");
  EXPECT_EQ(index.highest("dst"), 10);
  index.add("dst.~11~");
  EXPECT_EQ(index.highest("dst"), 11);
  EXPECT_EQ(index.highest("other"), 0);
  // Each name counts once, however often it is added.
  index.add("dst.~11~");
  index.remove("dst.~11~");
  EXPECT_EQ(index.highest("dst"), 10);
  index.remove("dst.~10~");
  index.remove("dst.~10~");
  index.remove("dst.~12~");
  EXPECT_EQ(index.highest("dst"), 9);
  index.add("DST.~10~");
  EXPECT_EQ(index.highest("dst"), 10);
}

TEST(backup_numbering, one_index_per_directory_until_forgotten) {
  backup_numbering numbering;
  EXPECT_FALSE(numbering.any());
  bool fresh = false;
  backup_number_index& first = numbering.index_of({7, 42}, fresh);
  EXPECT_TRUE(fresh);
  EXPECT_TRUE(numbering.any());
  first.add("f.~4~");
  EXPECT_EQ(&numbering.index_of({7, 42}, fresh), &first);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(numbering.known_index({7, 42}), &first);
  EXPECT_EQ(numbering.known_index({7, 43}), nullptr);
  numbering.forget({7, 42});
  EXPECT_EQ(numbering.known_index({7, 42}), nullptr);
  EXPECT_FALSE(numbering.any());
  EXPECT_EQ(numbering.index_of({7, 42}, fresh).highest("f"), 0);
  EXPECT_TRUE(fresh);
}

}  // namespace
