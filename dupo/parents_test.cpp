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
  // The two source modes, 0750 and 0705, differ from each other and from the 0700 that build()
  // creates with, so a mode check tells which directory's bits were applied, or that none were.
  void SetUp() override {
    scratch_dir_test::SetUp();
    tool_name = "dupo";
    // The mask applies to the whole process. At 0, mkdir yields exactly the mode asked for, so
    // tests can compare whole modes; TearDown() puts the old mask back.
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
  // ASSERT_EQ returns from the function it stands in, so a failed mkdir marks the test as failed
  // but does not stop the caller.
  static void make(const char* name, mode_t mode) { ASSERT_EQ(::mkdir(name, mode), 0) << name; }
  // Walks `joined` from the target directory, whose name ends at `offset`.
  int build(const std::string& joined, bool verbose = false, std::size_t offset = 4,
            const char* target_name = "dir") {
    // The target is held afresh on every call. A failure here gives -1, which no test mistakes for
    // the 1 of a failed walk.
    if (hold_target_directory(target_name, target_fd, target) != 0) return -1;
    return build_parent_dirs(target, joined.c_str(), offset, S_IRWXU, verbose, notes, dest_absent,
                             deepest);
  }
  // Works on what the last build() left in `target` and `notes`. The notes hold offsets into the
  // joined name, so `joined` and `offset` must be the ones given to that build().
  int restore(const std::string& joined, std::size_t offset = 4) {
    return restore_parent_attrs(target, joined.c_str(), offset, notes, settings);
  }

  mode_t old_mask = 0;
  copy_settings settings;
  // These stay as they are between build() and restore(), which lets a test change the tree in
  // between.
  unique_fd target_fd;
  held_directory target;
  parent_dir_notes notes;
  bool dest_absent = false;
  unique_fd deepest;
};

TEST_F(parents_test, creates_missing_directories_shallowest_first) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(build("dir/a/b/c", true), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a -> dir/a\na/b -> dir/a/b\n");
  EXPECT_TRUE(dest_absent);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].created);
  EXPECT_EQ(notes[0].slash_at, 7u);  // dir/a/b
  EXPECT_TRUE(notes[1].created);
  EXPECT_EQ(notes[1].slash_at, 5u);  // dir/a
  // Before restore() runs, the directories carry S_IRWXU, not yet the source's 0750 and 0705.
  EXPECT_EQ(mode_of("dir/a"), 0700u);
  EXPECT_EQ(mode_of("dir/a/b"), 0700u);
  EXPECT_FALSE(std::filesystem::exists("dir/a/b/c"));
  // The copy goes on from the deepest one, held.
  struct stat held {};
  ASSERT_TRUE(deepest.valid());
  ASSERT_EQ(::fstat(deepest.get(), &held), 0);
  EXPECT_EQ(held.st_ino, notes[0].identity.inode);
  struct stat named {};
  ASSERT_EQ(::stat("dir/a/b", &named), 0);
  EXPECT_EQ(named.st_ino, held.st_ino);

  // Without kept permissions, created directories still get the source's.
  settings.keep_mask = 0755;
  EXPECT_EQ(restore("dir/a/b/c"), 0);
  EXPECT_EQ(mode_of("dir/a"), 0750u);
  EXPECT_EQ(mode_of("dir/a/b"), 0705u);
}

TEST_F(parents_test, existing_directories_get_only_the_kept_attributes) {
  make("dir/a", 0777);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    std::filesystem::remove("dir/a/b");
    testing::internal::CaptureStdout();
    EXPECT_EQ(build("dir/a/b/c", true), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a/b -> dir/a/b\n");
    EXPECT_TRUE(dest_absent);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].created);
    EXPECT_FALSE(notes[1].created);
    settings.keep_permissions = settings.keep_times = settings.keep_ownership = keep;
    settings.keep_mask = keep ? all_mode_bits : 0777;
    settings.effective_uid = geteuid();
    EXPECT_EQ(restore("dir/a/b/c"), 0);
    EXPECT_EQ(mode_of("dir/a/b"), 0705u);
    EXPECT_EQ(mode_of("dir/a"), keep ? 0750u : 0777u);
    ASSERT_EQ(::chmod("dir/a", 0777), 0);
  }
}

TEST_F(parents_test, present_directory_part_is_walked_and_left_alone) {
  make("dir/a", 0777);
  make("dir/a/b", 0777);
  // Starts at the opposite value, so the false below must have been written by the walk.
  dest_absent = true;
  EXPECT_EQ(build("dir/a/b/c", true), 0);
  EXPECT_FALSE(dest_absent);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_FALSE(notes[0].created || notes[1].created);
  ASSERT_TRUE(deepest.valid());
  settings.keep_permissions = true;
  settings.keep_mask = all_mode_bits;
  EXPECT_EQ(restore("dir/a/b/c"), 0);
  EXPECT_EQ(mode_of("dir/a"), 0777u);
  EXPECT_EQ(mode_of("dir/a/b"), 0777u);
}

TEST_F(parents_test, a_file_of_the_target_itself_walks_nothing) {
  // From offset 4 the name is just "c": no slash follows, so there is no directory to walk.
  EXPECT_EQ(build("dir/c"), 0);
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(deepest.valid());
  EXPECT_FALSE(dest_absent);
}

TEST_F(parents_test, a_target_named_through_a_link_is_followed) {
  ASSERT_EQ(::symlink("dir", "dir.link"), 0);
  // Offset 9 is the length of "dir.link/". A link is accepted here because it is the target
  // itself; one further down is refused, as the failures test shows.
  EXPECT_EQ(build("dir.link/a/b/c", false, 9, "dir.link"), 0);
  EXPECT_TRUE(std::filesystem::is_directory("dir/a/b"));
  EXPECT_EQ(restore("dir.link/a/b/c", 9), 0);
  EXPECT_EQ(mode_of("dir/a/b"), 0705u);
}

TEST_F(parents_test, repeated_slashes_separate_once) {
  std::size_t offset = 0;
  const std::string joined = join_path("dir", "a//b/c", &offset);
  ASSERT_EQ(joined, "dir/a//b/c");
  EXPECT_EQ(build(joined, false, offset), 0);
  ASSERT_EQ(notes.size(), 2u);
  // In dir/a//b/c the slashes are at 3, 5, 6 and 8. The name of `a` ends at the first slash of its
  // run, 5, and the one at 6 adds no note.
  EXPECT_EQ(notes[0].slash_at, 8u);
  EXPECT_EQ(notes[1].slash_at, 5u);
  EXPECT_TRUE(std::filesystem::is_directory("dir/a/b"));
  EXPECT_EQ(restore(joined, offset), 0);
  EXPECT_EQ(mode_of("dir/a"), 0750u);
  EXPECT_EQ(mode_of("dir/a/b"), 0705u);
}

TEST_F(parents_test, absolute_operand_is_recreated_below_the_target) {
  const std::string operand = path("a/b/c");
  std::size_t offset = 0;
  const std::string joined = join_path("dir", operand.c_str(), &offset);
  // The operand brings its own leading slash, so none is added between the two parts.
  ASSERT_EQ(joined, "dir" + operand);
  testing::internal::CaptureStdout();
  EXPECT_EQ(build(joined, true, offset), 0);
  const std::string lines = testing::internal::GetCapturedStdout();
  // The first component of the scratch path, its leading slash included: /tmp/x gives /tmp, and
  // the first line printed is then "/tmp -> dir/tmp".
  const std::string top = dir.substr(0, dir.find('/', 1));
  EXPECT_EQ(lines.substr(0, lines.find('\n')), top + " -> dir" + top);
  EXPECT_EQ(restore(joined, offset), 0);
  EXPECT_EQ(mode_of("dir" + dir + "/a/b"), 0705u);
  EXPECT_EQ(mode_of("dir" + dir), 0755u);  // the scratch directory's mode
}

TEST_F(parents_test, failures) {
  // Longer than the 255 bytes that common file systems allow for one name, so mkdir fails with
  // ENAMETOOLONG.
  const std::string long_name(300, 'n');
  std::ofstream("dir/file") << "x";
  make("dir/q", 0755);
  std::ofstream("dir/q/file") << "x";
  // Both links lead to the real directory `a`, the second from one level deeper. The walk
  // therefore refuses them for being links, not for leading nowhere.
  ASSERT_EQ(::symlink("../a", "dir/link"), 0);
  ASSERT_EQ(::symlink("../../a", "dir/q/link"), 0);
  const std::string climbs = "dupo: cannot copy `%' with --parents: a `..' component would "
                             "leave the destination directory\n";
  // Puts the operand, as it reads from the source offset, in place of the % mark.
  const auto climbing = [&](const std::string& name) {
    std::string message = climbs;
    return message.replace(message.find('%'), 1, name);
  };
  struct row {
    std::string joined;
    std::string message;
  };
  // Offset 4 holds for every row. In dir//new//..//c it falls on the second slash, which is why
  // that message starts with /new. A `..' is refused as the last component too.
  const row rows[] = {
      {"dir/file/b/c", "dupo: `dir/file' exists but is not a directory\n"},
      {"dir/q/file/c", "dupo: `dir/q/file' exists but is not a directory\n"},
      {"dir/link/b/c", "dupo: `dir/link' is a symbolic link, not a directory\n"},
      {"dir/q/link/c", "dupo: `dir/q/link' is a symbolic link, not a directory\n"},
      {"dir/" + long_name + "/c",
       "dupo: cannot make directory `dir/" + long_name + "': File name too long\n"},
      {"dir/new/../c", climbing("new/../c")},
      {"dir/../c", climbing("../c")},
      {"dir/new/..", climbing("new/..")},
      {"dir/..", climbing("..")},
      {"dir//new//..//c", climbing("/new//..//c")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.joined);
    testing::internal::CaptureStderr();
    EXPECT_EQ(build(r.joined), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    EXPECT_FALSE(deepest.valid());
  }
  // Nothing was made, nor entered through a link.
  EXPECT_EQ(entries_of("dir"), (std::vector<std::string>{"file", "link", "q"}));
  EXPECT_EQ(entries_of("a"), std::vector<std::string>{"b"});
  // A name that only looks like "..", and ".", stay inside.
  EXPECT_EQ(build("dir/..x/./c"), 0);
  EXPECT_TRUE(std::filesystem::is_directory("dir/..x"));
}

TEST_F(parents_test, a_made_directory_replaced_before_its_attributes_is_left_alone) {
  // By a link, or by a directory of someone else's.
  for (const bool by_link : {true, false}) {
    SCOPED_TRACE(by_link ? "link" : "directory");
    // Clears what the previous round left. A link is removed itself and not followed, so the
    // source a/b survives the round that planted one.
    std::filesystem::remove_all("dir/a");
    ASSERT_EQ(build("dir/a/b/c"), 0);
    // Renamed rather than removed: while the made directory exists its inode cannot be reused, so
    // the replacement is sure to have another identity.
    std::filesystem::rename("dir/a/b", "dir/a/gone");
    if (by_link) {
      // The link text is resolved from dir/a, so it leads up two levels and down to the source
      // a/b.
      ASSERT_EQ(::symlink("../../a/b", "dir/a/b"), 0);
    } else {
      make("dir/a/b", 0777);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(restore("dir/a/b/c"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dupo: cannot make directory `dir/a/b': it was replaced after it was made\n");
    EXPECT_EQ(mode_of("a/b"), 0705u);
    // The directory that was made is not followed to its new name; it keeps its creation mode.
    EXPECT_EQ(mode_of("dir/a/gone"), 0700u);
    EXPECT_EQ(mode_of("dir/a"), 0700u);  // not reached
    std::filesystem::remove_all("dir/a/gone");
  }
}

TEST_F(parents_test, restore_failures_stop_at_the_first) {
  ASSERT_EQ(build("dir/a/b/c"), 0);
  ASSERT_EQ(notes.size(), 2u);

  // The destination directory went away: its permissions cannot be set.
  std::filesystem::rename("dir/a/b", "dir/a/gone");
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore("dir/a/b/c"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: preserving permissions for `dir/a/b': No such file or directory\n");
  EXPECT_EQ(mode_of("dir/a"), 0700u);  // not reached
  // The same directory returns under its name, so its identity matches the notes again and the
  // next failure can come from the source alone.
  std::filesystem::rename("dir/a/gone", "dir/a/b");

  // The source directory went away.
  std::filesystem::rename("a/b", "a/gone");
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore("dir/a/b/c"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "dupo: getting attributes of `a/b': No such file or directory\n");
  EXPECT_EQ(mode_of("dir/a"), 0700u);
}

TEST_F(parents_test, times_and_ownership_follow_the_source_when_kept) {
  ASSERT_EQ(build("dir/a/b/c"), 0);
  const struct timespec times[2] = {{1000000000, 5}, {1100000000, 7}};
  // Set after the walk. The notes carry no times, so restore() has to read them from the source.
  ASSERT_EQ(utimensat(AT_FDCWD, "a/b", times, 0), 0);
  settings.keep_times = true;
  settings.keep_ownership = true;
  // Both directories were made by this process, so giving the copy the source's owner needs no
  // privilege.
  settings.effective_uid = geteuid();
  EXPECT_EQ(restore("dir/a/b/c"), 0);
  struct stat copied {}, source {};
  ASSERT_EQ(stat("dir/a/b", &copied), 0);
  ASSERT_EQ(stat("a/b", &source), 0);
  // Compared with what the source reports, not with the constants above, since a file system may
  // store times more coarsely than they were given.
  EXPECT_EQ(copied.st_mtim.tv_sec, source.st_mtim.tv_sec);
  EXPECT_EQ(copied.st_mtim.tv_nsec, source.st_mtim.tv_nsec);
  EXPECT_EQ(copied.st_uid, source.st_uid);
  EXPECT_EQ(copied.st_gid, source.st_gid);
}

}  // namespace
