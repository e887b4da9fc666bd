// Unit tests of the --parents directories: creation, attributes, failures.
#include "dupo/parents.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "tests/scratch.hpp"

namespace {

// A fresh scratch directory that the process works in: source directories
// are named relative to it, the target directory is "dir".
class parents_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    tool_name = "dupo";
    old_mask = umask(0);
    make("dir", 0755);
    make("a", 0750);
    make("a/b", 0705);
    std::ofstream("a/b/c") << "data";
    settings.keep_mask = 0777;
    settings.probe_status = link_status;
  }
  void TearDown() override {
    umask(old_mask);
    scratch_dir_test::TearDown();
  }
  static void make(const char* name, mode_t mode) { ASSERT_EQ(::mkdir(name, mode), 0) << name; }
  int build(const char* joined, const char* format = nullptr) {
    return build_parent_dirs(joined, 4, S_IRWXU, format, notes, dest_absent, link_status);
  }

  mode_t old_mask = 0;
  copy_settings settings;
  parent_dir_notes notes;
  bool dest_absent = false;
};

TEST_F(parents_test, creates_missing_directories_shallowest_first) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(build("dir/a/b/c", "%s -> %s\n"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a -> dir/a\na/b -> dir/a/b\n");
  EXPECT_TRUE(dest_absent);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].created);
  EXPECT_EQ(notes[0].slash_at, 7u);  // dir/a/b
  EXPECT_TRUE(notes[1].created);
  EXPECT_EQ(notes[1].slash_at, 5u);  // dir/a
  EXPECT_EQ(mode_of("dir/a"), 0700u);
  EXPECT_EQ(mode_of("dir/a/b"), 0700u);
  EXPECT_FALSE(std::filesystem::exists("dir/a/b/c"));

  // Without kept permissions, created directories still get the source's.
  settings.keep_mask = 0755;
  EXPECT_EQ(restore_parent_attrs("dir/a/b/c", 4, notes, settings), 0);
  EXPECT_EQ(mode_of("dir/a"), 0750u);
  EXPECT_EQ(mode_of("dir/a/b"), 0705u);
}

TEST_F(parents_test, existing_directories_change_only_when_permissions_are_kept) {
  make("dir/a", 0777);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    std::filesystem::remove("dir/a/b");
    ASSERT_EQ(chmod("dir/a", 0777), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(build("dir/a/b/c", "%s -> %s\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a/b -> dir/a/b\n");
    EXPECT_TRUE(dest_absent);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].created);
    EXPECT_FALSE(notes[1].created);
    settings.keep_permissions = keep;
    settings.keep_mask = keep ? all_mode_bits : 0777;
    EXPECT_EQ(restore_parent_attrs("dir/a/b/c", 4, notes, settings), 0);
    EXPECT_EQ(mode_of("dir/a/b"), 0705u);
    EXPECT_EQ(mode_of("dir/a"), keep ? 0750u : 0777u);
  }
}

TEST_F(parents_test, present_directory_part_walks_nothing) {
  make("dir/a", 0777);
  make("dir/a/b", 0777);
  dest_absent = true;
  EXPECT_EQ(build("dir/a/b/c", "%s -> %s\n"), 0);
  EXPECT_FALSE(dest_absent);
  EXPECT_TRUE(notes.empty());
}

TEST_F(parents_test, repeated_slashes_separate_once) {
  std::size_t offset = 0;
  const std::string joined = join_path("dir", "a//b/c", &offset);
  ASSERT_EQ(joined, "dir/a//b/c");
  EXPECT_EQ(build_parent_dirs(joined.c_str(), offset, S_IRWXU, nullptr, notes, dest_absent,
                              link_status),
            0);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].slash_at, 8u);
  EXPECT_EQ(notes[1].slash_at, 5u);
  EXPECT_TRUE(std::filesystem::is_directory("dir/a/b"));
  EXPECT_EQ(restore_parent_attrs(joined.c_str(), offset, notes, settings), 0);
  EXPECT_EQ(mode_of("dir/a"), 0750u);
  EXPECT_EQ(mode_of("dir/a/b"), 0705u);
}

TEST_F(parents_test, absolute_operand_is_recreated_below_the_target) {
  const std::string operand = path("a/b/c");
  std::size_t offset = 0;
  const std::string joined = join_path("dir", operand.c_str(), &offset);
  ASSERT_EQ(joined, "dir" + operand);
  testing::internal::CaptureStdout();
  EXPECT_EQ(build_parent_dirs(joined.c_str(), offset, S_IRWXU, "%s -> %s\n", notes, dest_absent,
                              link_status),
            0);
  const std::string lines = testing::internal::GetCapturedStdout();
  const std::string top = dir.substr(0, dir.find('/', 1));
  EXPECT_EQ(lines.substr(0, lines.find('\n')), top + " -> dir" + top);
  EXPECT_EQ(restore_parent_attrs(joined.c_str(), offset, notes, settings), 0);
  EXPECT_EQ(mode_of("dir" + dir + "/a/b"), 0705u);
  EXPECT_EQ(mode_of("dir" + dir), 0755u);  // the scratch directory's mode
}

TEST_F(parents_test, failures) {
  const std::string long_name(300, 'n');
  std::ofstream("dir/file") << "x";
  make("dir/q", 0755);
  std::ofstream("dir/q/file") << "x";
  struct row {
    std::string joined;
    std::string message;
  };
  const row rows[] = {
      {"dir/file/b/c", "dupo: `dir/file' exists but is not a directory\n"},
      {"dir/q/file/c", "dupo: `dir/q/file' exists but is not a directory\n"},
      {"dir/" + long_name + "/c",
       "dupo: cannot make directory `dir/" + long_name + "': File name too long\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    testing::internal::CaptureStderr();
    EXPECT_EQ(build(r.joined.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }
}

TEST_F(parents_test, restore_failures_stop_at_the_first) {
  ASSERT_EQ(build("dir/a/b/c"), 0);
  ASSERT_EQ(notes.size(), 2u);

  // The destination directory went away: its permissions cannot be set.
  std::filesystem::rename("dir/a/b", "dir/a/gone");
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_parent_attrs("dir/a/b/c", 4, notes, settings), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: preserving permissions for `dir/a/b': No such file or directory\n");
  EXPECT_EQ(mode_of("dir/a"), 0700u);  // not reached
  std::filesystem::rename("dir/a/gone", "dir/a/b");

  // The source directory went away.
  std::filesystem::rename("a/b", "a/gone");
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_parent_attrs("dir/a/b/c", 4, notes, settings), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: getting attributes of `a/b': No such file or directory\n");
  EXPECT_EQ(mode_of("dir/a"), 0700u);
}

TEST_F(parents_test, times_and_ownership_follow_the_source_when_kept) {
  ASSERT_EQ(build("dir/a/b/c"), 0);
  const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  ASSERT_EQ(utimensat(AT_FDCWD, "a/b", times, 0), 0);
  settings.keep_times = true;
  settings.keep_ownership = true;
  settings.effective_uid = geteuid();
  EXPECT_EQ(restore_parent_attrs("dir/a/b/c", 4, notes, settings), 0);
  struct stat copied {}, source {};
  ASSERT_EQ(stat("dir/a/b", &copied), 0);
  ASSERT_EQ(stat("a/b", &source), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, source.st_mtim.tv_sec);
  EXPECT_EQ(copied.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
  EXPECT_EQ(copied.st_uid, source.st_uid);
  EXPECT_EQ(copied.st_gid, source.st_gid);
}

}  // namespace
