// Unit tests of the count of a tree's files from its listings.
#include "dupo/tree_count.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/scratch.hpp"

namespace {

class tree_count_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    make_dir("t/a/b");
    make_dir("t/empty");
    for (const char* name : {"t/f", "t/a/g", "t/a/b/h", "t/a/b/i"}) write_file(name, "x");
    make_symlink("f", "t/link");
    make_symlink("../outside", "t/a/into");  // a link to a directory: never entered
    make_dir("outside");
    write_file("outside/o", "o");
    ASSERT_EQ(::mkfifo(path("t/fifo").c_str(), 0600), 0);
    make_symlink("t", "to_t");
  }
};

TEST_F(tree_count_test, counts_files_and_enters_directories_only) {
  struct row {
    const char* name;
    bool follow_operand;
    bool links_are_files;
    unsigned long long files;
  };
  const row rows[] = {
      {"t", false, false, 4},
      {"t", false, true, 6},  // t/link and t/a/into, each a file when followed
      {"t/a", false, false, 3},
      {"t/empty", false, false, 0},
      {"to_t", true, false, 4},
      {"to_t", false, false, 0},  // a link where one is not followed
      {"missing", true, false, 0},
      {"t/f", true, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(count_tree_files(AT_FDCWD, r.name, r.follow_operand, r.links_are_files), r.files);
  }
}

// Deeper than the count goes: the levels within it are counted, and the
// count ends.
TEST_F(tree_count_test, a_deep_tree_is_counted_to_the_depth_limit) {
  std::string name = "deep";
  for (int level = 0; level < count_depth_limit + 5; ++level) {
    make_dir(name);
    write_file(name + "/f", "x");
    name += "/d";
  }
  EXPECT_EQ(count_tree_files(AT_FDCWD, "deep", false, false),
            static_cast<unsigned long long>(count_depth_limit));
}

}  // namespace
