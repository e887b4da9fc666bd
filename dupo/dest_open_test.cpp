// Unit tests of the reader check that decides whether a present
// destination of another user may take a source's bytes: the kernel's own
// answer for that user, the directories above the source and its ACL
// included.
#include "dupo/dest_open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/acl_value.hpp"
#include "tests/scratch.hpp"

namespace {

// Ids no passwd entry has.
constexpr uid_t stranger = 3999999;

class owner_may_read_test : public scratch_fixture {
 protected:
  // Whether `owner` may read `file` (relative), held open as the copy
  // holds its source.
  bool may_read(uid_t owner, const std::string& file) {
    const int fd = ::open(path(file).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << file;
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    const bool answer = owner_may_read(owner, fd, status);
    ::close(fd);
    return answer;
  }
};

TEST_F(owner_may_read_test, is_the_kernels_answer_for_that_user) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to change identities";
  const uid_t user = unprivileged_uid();
  const std::string denies_user = shut_out(user);
  struct row {
    const char* what;
    mode_t dir_mode;
    gid_t file_group;  // 0: root's
    mode_t file_mode;
    bool acl_denies;
    uid_t owner;
    bool readable;
  };
  const row rows[] = {
      {"open to all", 0755, 0, 0644, false, user, true},
      {"0644 in a 0700 directory", 0700, 0, 0644, false, user, false},
      {"0644 in a 0750 directory of another group", 0750, 0, 0644, false, user, false},
      {"0600", 0755, 0, 0600, false, user, false},
      {"0640 of the user's own primary group", 0755, unprivileged_gid(), 0640, false, user, true},
      {"0640 of root's group", 0755, 0, 0640, false, user, false},
      {"0644 with an ACL entry that shuts the user out", 0755, 0, 0644, true, user, false},
      {"a user without a passwd entry, open to all", 0755, 0, 0644, false, stranger, true},
      {"a user without a passwd entry, 0640", 0755, 65534, 0640, false, stranger, false},
      {"the superuser, whatever the modes", 0700, 0, 0000, false, 0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_dir("d", r.dir_mode);
    write_file("d/f", "bytes\n", r.file_mode);
    ASSERT_EQ(::chown(path("d/f").c_str(), 0, r.file_group), 0);
    ASSERT_EQ(::chmod(path("d/f").c_str(), r.file_mode), 0);
    if (r.acl_denies) {
      const int set = ::setxattr(path("d/f").c_str(), access_acl, denies_user.data(),
                                 denies_user.size(), 0);
      if (set != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        GTEST_SKIP() << "the scratch file system keeps no ACLs";
      ASSERT_EQ(set, 0);
    }
    EXPECT_EQ(may_read(r.owner, "d/f"), r.readable);
    remove_tree(path("d"));
  }
}

TEST_F(owner_may_read_test, a_source_no_longer_at_its_name_is_unreadable) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to change identities";
  write_file("f", "bytes\n", 0644);
  const int fd = ::open(path("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  ASSERT_EQ(::unlink(path("f").c_str()), 0);
  write_file("f", "other\n", 0644);
  EXPECT_FALSE(owner_may_read(unprivileged_uid(), fd, status));
  ::close(fd);
}

TEST_F(owner_may_read_test, without_the_privilege_to_ask_another_user_it_is_no) {
  if (running_as_root()) GTEST_SKIP() << "root may take on any user's credentials";
  write_file("f", "bytes\n", 0644);
  EXPECT_FALSE(may_read(stranger, "f"));
  EXPECT_TRUE(may_read(0, "f"));
}

}  // namespace
