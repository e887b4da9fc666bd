// Unit tests of the inode table: growth, identities, names kept, links to copies.
#include "dupo/inode_table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/error.hpp"
#include "tests/scratch.hpp"

namespace {

std::string name_for(ino_t inode) { return "dest/" + std::to_string(inode); }

// A fresh record of the driver's sizes for each test.
class inode_table_test : public ::testing::Test {
 protected:
  void SetUp() override { tool_name = "dupo"; }

  // Adds `count` distinct sources on device 1, inode numbers from `first`.
  void add_sources(ino_t first, int count) {
    for (int i = 0; i < count; ++i) {
      const ino_t inode = first + static_cast<ino_t>(i);
      ASSERT_EQ(copied.note_copied(name_for(inode).c_str(), inode, 1), nullptr) << inode;
    }
  }

  void expect_all_found(ino_t first, int count) {
    for (int i = 0; i < count; ++i) {
      const ino_t inode = first + static_cast<ino_t>(i);
      const char* earlier = copied.note_copied("again", inode, 1);
      ASSERT_NE(earlier, nullptr) << inode;
      EXPECT_EQ(earlier, name_for(inode)) << inode;
    }
  }

  copied_sources copied{100, 70};
};

// Pinned: buckets double with the pool (short chains), and the pool grows only when full.
TEST_F(inode_table_test, growth_doubles_both_sizes_and_keeps_every_entry) {
  struct step {
    int sources;
    std::uint32_t buckets, capacity;
  };
  const step steps[] = {{70, 100, 70}, {71, 200, 140}, {140, 200, 140}, {141, 400, 280}};
  int added = 0;
  for (const step& row : steps) {
    SCOPED_TRACE(row.sources);
    add_sources(static_cast<ino_t>(added), row.sources - added);
    added = row.sources;
    const inode_table& table = copied.table();
    EXPECT_EQ(table.bucket_count, row.buckets);
    EXPECT_EQ(table.entry_capacity, row.capacity);
    EXPECT_EQ(table.entries_used, static_cast<std::uint32_t>(row.sources));
    // Re-inserted entries stay in their pool slots.
    for (int i = 0; i < row.sources; ++i) {
      EXPECT_EQ(table.entry_pool[static_cast<std::size_t>(i)].inode_number,
                static_cast<ino_t>(i));
    }
    expect_all_found(0, row.sources);
  }
}

TEST_F(inode_table_test, equal_inodes_on_different_devices_are_distinct) {
  EXPECT_EQ(copied.note_copied("a", 5, 1), nullptr);
  EXPECT_EQ(copied.note_copied("b", 5, 2), nullptr);
  // Same bucket, other inode.
  EXPECT_EQ(copied.note_copied("c", 105, 1), nullptr);
  EXPECT_STREQ(copied.note_copied("x", 5, 1), "a");
  EXPECT_STREQ(copied.note_copied("x", 5, 2), "b");
  EXPECT_STREQ(copied.note_copied("x", 105, 1), "c");
  EXPECT_EQ(copied.table().entries_used, 3u);
}

TEST_F(inode_table_test, inode_numbers_beyond_32_bits_stay_distinct) {
  const ino_t low = 7;
  const ino_t high = low + (ino_t{1} << 32);
  EXPECT_EQ(copied.note_copied("low", low, 1), nullptr);
  EXPECT_EQ(copied.note_copied("high", high, 1), nullptr);
  EXPECT_STREQ(copied.note_copied("x", high, 1), "high");
}

// Pinned: a clear keeps the grown sizes, so the next operand need not grow them again.
TEST_F(inode_table_test, clear_forgets_entries_and_keeps_sizes) {
  add_sources(0, 71);
  copied.clear();
  const inode_table& table = copied.table();
  EXPECT_EQ(table.entries_used, 0u);
  EXPECT_EQ(table.bucket_count, 200u);
  EXPECT_EQ(table.entry_capacity, 140u);
  EXPECT_EQ(copied.note_copied("fresh", 3, 1), nullptr);
}

TEST_F(inode_table_test, keeps_its_own_copy_of_each_name) {
  std::string dest = "dir/first";
  ASSERT_EQ(copied.note_copied(dest.c_str(), 9, 1), nullptr);
  dest.assign(200, 'z');  // the caller's storage changes or goes away
  dest.shrink_to_fit();
  add_sources(100, 80);  // growth moves the pool, not the names
  EXPECT_STREQ(copied.note_copied("x", 9, 1), "dir/first");
}

// Names are stored as an earlier name plus what follows it; every name must
// come back whole, whatever mix of nesting, siblings and unrelated names.
TEST_F(inode_table_test, shared_prefixes_give_back_every_name_whole_after_growth) {
  std::vector<std::string> names;
  std::string deep = "dst";
  for (int level = 0; level < 300; ++level) {
    deep += "/d" + std::to_string(level);
    names.push_back(deep);
    names.push_back(deep + "-sibling");       // shares the parent, not the whole name
    names.push_back("other/" + std::to_string(level));  // shares nothing with the tree
    names.push_back(deep.substr(0, deep.size() / 2));   // a cut inside a component
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(copied.note_copied(names[i].c_str(), static_cast<ino_t>(i), 7), nullptr) << names[i];
  }
  ASSERT_GT(copied.table().entry_capacity, 1000u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const char* earlier = copied.note_copied("again", static_cast<ino_t>(i), 7);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(std::string(earlier), names[i]);
  }
}

// Pinned: other tests share a chain (5 and 105 in 100 buckets) through this mapping.
TEST(inode_bucket, widens_the_inode_number_with_its_sign) {
  EXPECT_EQ(inode_bucket(0, 100), 0u);
  EXPECT_EQ(inode_bucket(1234, 100), 34u);
  // All bits set is -1 widened: 2^64 - 1 modulo the bucket count.
  EXPECT_EQ(inode_bucket(static_cast<ino_t>(-1), 100), 15u);
}

// A fresh table with a scratch directory for the files it notes.
class inode_table_files_test : public scratch_fixture {
 protected:
  void SetUp() override {
    scratch_fixture::SetUp();
    tool_name = "dupo";
  }

  copied_sources copied{100, 70};
};

TEST_F(inode_table_files_test, note_created_records_the_new_directory_as_made) {
  const std::string made = path("made");
  ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
  struct stat status {};
  ASSERT_EQ(stat(made.c_str(), &status), 0);
  copied.note_created(made.c_str(), status);
  EXPECT_STREQ(copied.note_copied("again", status.st_ino, status.st_dev), made.c_str());
  file_identity found;
  ASSERT_TRUE(copied.earlier_copy_made(status.st_ino, status.st_dev, found));
  EXPECT_EQ(found.inode, status.st_ino);
  EXPECT_EQ(found.device, status.st_dev);
}

// What a copy made is known only for the source its note_copied recorded;
// a note_copied that finds an earlier copy changes nothing.
TEST(inode_table_made, only_the_recorded_source_learns_its_copy) {
  copied_sources copied{4, 2};
  struct stat first {}, second {};
  first.st_dev = 9;
  first.st_ino = 90;
  second.st_dev = 9;
  second.st_ino = 91;
  EXPECT_EQ(copied.note_copied("a", 1, 5), nullptr);
  copied.note_copy_made(first);
  EXPECT_STREQ(copied.note_copied("b", 1, 5), "a");
  copied.note_copy_made(second);
  EXPECT_EQ(copied.note_copied("c", 2, 5), nullptr);
  file_identity found;
  ASSERT_TRUE(copied.earlier_copy_made(1, 5, found));
  EXPECT_EQ(found.inode, 90u);
  EXPECT_FALSE(copied.earlier_copy_made(2, 5, found));
  EXPECT_FALSE(copied.earlier_copy_made(3, 5, found));
  copied.clear();
  EXPECT_FALSE(copied.earlier_copy_made(1, 5, found));
}

}  // namespace
