// Unit tests of the status and access checks.
#include "support/file_checks.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_helpers.hpp"

namespace {

// Builds a small tree for each test: directories d and e, a file d/f, links to the directory and
// to the file, and a link that leads nowhere. Tables of names then run through link_status and
// same_entry in the test process. Calls that end the run or change the process's identity go
// through run_in_child, so that the test process keeps running with its own IDs.
class file_checks : public scratch_dir_test {
 protected:
  void SetUp() override {
    // Comes first, since the names created below are relative to the current directory.
    scratch_dir_test::SetUp();
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(mkdir("e", 0755), 0);
    int fd = open("d/f", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(symlink("d", "ld"), 0);
    ASSERT_EQ(symlink("d/f", "lf"), 0);
    ASSERT_EQ(symlink("missing", "dangling"), 0);
  }
};

TEST_F(file_checks, link_status_follows_a_link_only_with_a_trailing_slash) {
  struct row {
    const char* name;
    int result;
    int error;          // errno on failure
    mode_t type;        // S_IFMT part on success
  };
  // Holds whether lstat itself resolves a trailing '/' or link_status has to ask again with
  // "ld/.": "ld/" gives the directory, "lf/" fails because d/f is not a directory.
  const row rows[] = {
      {"", -1, ENOENT, 0},
      {"missing", -1, ENOENT, 0},
      {"d", 0, 0, S_IFDIR},
      {"d/", 0, 0, S_IFDIR},
      {"d/f", 0, 0, S_IFREG},
      {"ld", 0, 0, S_IFLNK},
      {"ld/", 0, 0, S_IFDIR},
      {"ld//", 0, 0, S_IFDIR},
      {"lf", 0, 0, S_IFLNK},
      {"lf/", -1, ENOTDIR, 0},
      {"dangling", 0, 0, S_IFLNK},
      {"dangling/", -1, ENOENT, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    struct stat status;
    // Cleared so that an error left by an earlier row cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(link_status(r.name, &status), r.result);
    if (r.result == 0)
      EXPECT_EQ(status.st_mode & S_IFMT, r.type);
    else
      EXPECT_EQ(errno, r.error);
  }
}

TEST_F(file_checks, same_entry_compares_directory_and_last_component) {
  struct row {
    const char* a;
    const char* b;
    bool same;
  };
  // Only the parents are looked up, so "d/g" need not exist. Parents d and ld are one directory
  // once links are followed, but "d" and "ld" differ as last components.
  const row rows[] = {
      {"d/f", "d/f", true},     {"d/f", "d/./f", true},  {"d/f", "ld/f", true},
      {"d/f", "e/../d/f", true}, {"d/f", "d/g", false},  {"d/f", "e/f", false},
      {"f", "./f", true},       {"d", "ld", false},
      // A back-slash is a character of the name on this host.
      {"d/f", "d\\f", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
    EXPECT_EQ(same_entry(r.a, r.b), r.same);
  }
}

TEST_F(file_checks, same_entry_ends_the_run_on_an_unreadable_parent) {
  child_result child = run_in_child([] {
    (void)same_entry("d/f", "nowhere/f");  // ends the run before it answers
  });
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.err, "t: nowhere: No such file or directory\n");
}

TEST_F(file_checks, effective_access_uses_the_effective_ids) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change identities";
  // The mode given to open is cut by the umask; chmod sets the bits exactly.
  ASSERT_EQ(chmod("d/f", 0644), 0);
  struct row {
    const char* label;
    bool keep_real_root;  // only the effective IDs change
  };
  const row rows[] = {{"effective IDs differ", true}, {"both IDs changed", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // ids_differ keeps its first answer for the whole process, so each row needs a child of its
    // own.
    child_result child = run_in_child([&] {
      // The group changes first, because the right to change it goes with the root user ID. In the
      // first row the real IDs stay root, so a plain access() would wrongly allow writing.
      bool changed = r.keep_real_root
                         ? setegid(unprivileged_gid()) == 0 && seteuid(unprivileged_uid()) == 0
                         : setgid(unprivileged_gid()) == 0 && setuid(unprivileged_uid()) == 0;
      if (!changed) _exit(2);
      // The root-owned 0644 file is readable but not writable for nobody.
      std::printf("%d %d", effective_access("d/f", R_OK) == 0,
                  effective_access("d/f", W_OK) == 0);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "1 0");
  }
}

}  // namespace
