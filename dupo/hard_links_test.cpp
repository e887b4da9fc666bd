// Unit tests of linking to an earlier copy: only the file made for that copy
// is linked to, wherever below the destination it lies; directories never.
#include "dupo/hard_links.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dupo/inode_table.hpp"
#include "support/error.hpp"
#include "support/unique_fd.hpp"
#include "tests/test_helpers.hpp"

namespace {

class earlier_copy_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    tool_name = "dupo";
    ASSERT_EQ(::mkdir("dst", 0755), 0);
    ASSERT_EQ(::mkdir("dst/sub", 0755), 0);
    make_file("source");
    ASSERT_EQ(::stat("source", &source_), 0);
    top_.reset(::open("dst", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    sub_.reset(::open("dst/sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(top_.valid() && sub_.valid());
  }
  static void make_file(const char* name) {
    std::FILE* stream = std::fopen(name, "w");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
  }
  // The earlier copy of the source, made at `name` and recorded.
  void copied_to(const char* name) {
    make_file(name);
    ASSERT_EQ(copied_.note_copied(name, source_.st_ino, source_.st_dev), nullptr);
    struct stat made {};
    ASSERT_EQ(::stat(name, &made), 0);
    copied_.note_copy_made(made);
  }
  bool link_at(int dirfd, const char* name, const char* shown, const char* earlier,
               bool private_dir = false) {
    const place dest{dirfd, name, shown};
    return link_to_earlier_copy(dest, private_dir, source_, earlier,
                                copy_root{top_.get(), "dst", "src"}, copied_);
  }

  struct stat source_ {};
  copied_sources copied_{10, 10};
  unique_fd top_;
  unique_fd sub_;
};

// The new name is kept only when it is the file made for the earlier copy,
// reached below the operand's destination wherever it lies.
TEST_F(earlier_copy_test, links_only_to_the_file_made_for_the_copy) {
  copied_to("dst/sub/x");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(link_at(top_.get(), "y", "dst/y", "dst/sub/x"));
  EXPECT_TRUE(link_at(sub_.get(), "z", "dst/sub/z", "dst/sub/x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  struct stat made {}, linked {};
  ASSERT_EQ(::stat("dst/sub/x", &made), 0);
  ASSERT_EQ(::stat("dst/y", &linked), 0);
  EXPECT_EQ(linked.st_ino, made.st_ino);

  // Replaced by another file after it was made: a private directory of the
  // new name says nothing of the earlier copy's own.
  ASSERT_EQ(::rename("dst/sub/x", "dst/sub/away"), 0);
  make_file("dst/sub/x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(link_at(top_.get(), "w", "dst/w", "dst/sub/x", true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: cannot create hard link `dst/w' to `dst/sub/x': the earlier copy was replaced "
            "after it was made\n");
  EXPECT_FALSE(std::filesystem::exists("dst/w"));

  // A directory on the way replaced by a link is not followed.
  ASSERT_EQ(::rename("dst/sub", "dst/moved"), 0);
  ASSERT_EQ(::symlink("moved", "dst/sub"), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(link_at(top_.get(), "v", "dst/v", "dst/sub/away"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: cannot create hard link `dst/v' to `dst/sub/away': Not a directory\n");
  EXPECT_FALSE(std::filesystem::exists("dst/v"));
}

TEST_F(earlier_copy_test, directories_are_refused) {
  ASSERT_EQ(::mkdir("dst/made", 0700), 0);
  struct stat made {};
  ASSERT_EQ(::stat("dst/made", &made), 0);
  copied_.note_created("dst/made", made);
  ASSERT_EQ(::mkdir("elsewhere", 0700), 0);
  struct stat other {};
  ASSERT_EQ(::stat("elsewhere", &other), 0);
  ASSERT_EQ(copied_.note_copied("dst/one", other.st_ino, other.st_dev), nullptr);
  const place dest{top_.get(), "two", "dst/two"};
  const copy_root root{top_.get(), "dst", "src"};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(link_to_earlier_copy(dest, false, made, "dst/made", root, copied_));
  EXPECT_FALSE(link_to_earlier_copy(dest, false, other, "dst/one", root, copied_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: cannot copy a directory, `src', into itself, `dst'\n"
            "dupo: will not create hard link `dst/two' to directory `dst/one'\n");
}

}  // namespace
