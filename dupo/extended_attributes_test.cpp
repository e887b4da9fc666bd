// Unit tests of the extended-attribute step: every attribute and ACL of
// the source reaches the copy, whatever their number and size, in an order
// that leaves the source's mode; an ACL the copy inherited goes.
#include "dupo/extended_attributes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "support/unique_fd.hpp"
#include "tests/acl_value.hpp"
#include "tests/scratch.hpp"

namespace {

// rw for the owner and a named user, group r, mask rw, others none: mode
// 0660 with the mask as group bits.
const std::string shared_acl = shared_with(4242);

class extended_attributes_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    tool_name = "dupo";
    source_.reset(make("source"));
    dest_.reset(make("dest"));
    ASSERT_TRUE(source_.valid() && dest_.valid());
    if (::fsetxattr(source_.get(), "user.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "the scratch file system keeps no user attributes: " << std::strerror(errno);
    ::fremovexattr(source_.get(), "user.probe");
  }
  static int make(const char* name) {
    return ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  static std::string value(int fd, const std::string& name) {
    std::string bytes(70000, '\0');
    const ssize_t got = ::fgetxattr(fd, name.c_str(), bytes.data(), bytes.size());
    return got < 0 ? "<none: " + std::string(std::strerror(errno)) + ">"
                   : bytes.substr(0, static_cast<std::size_t>(got));
  }
  bool copy() {
    struct stat st {};
    ::fstat(dest_.get(), &st);
    return copy_extended_attributes(source_.get(), dest_.get(), "dest", st.st_dev,
                                    running_as_root(), told_);
  }
  attribute_refusals told_;
  unique_fd source_;
  unique_fd dest_;
};

TEST_F(extended_attributes_test, user_attributes_arrive_whole_at_any_size_and_number) {
  // The largest value this file system takes, up to the system's limit.
  std::string big(65536, 'v');
  while (!big.empty() &&
         ::fsetxattr(source_.get(), "user.big", big.data(), big.size(), 0) != 0)
    big.resize(big.size() / 2);
  ASSERT_FALSE(big.empty());
  big[0] = 'B';
  ASSERT_EQ(::fsetxattr(source_.get(), "user.big", big.data(), big.size(), 0), 0);
  ASSERT_EQ(::fsetxattr(source_.get(), "user.empty", "", 0, 0), 0);
  // As many small ones as fit, up to several hundred.
  int many = 0;
  while (many < 400 && ::fsetxattr(source_.get(), ("user.n" + std::to_string(many)).c_str(),
                                   "x", 1, 0) == 0)
    ++many;
  ASSERT_GT(many, 10);

  EXPECT_TRUE(copy());
  EXPECT_EQ(value(dest_.get(), "user.big"), big);
  EXPECT_EQ(value(dest_.get(), "user.empty"), "");
  for (int n = 0; n < many; ++n) EXPECT_EQ(value(dest_.get(), "user.n" + std::to_string(n)), "x");
}

TEST_F(extended_attributes_test, a_source_without_attributes_leaves_the_copy_as_it_was) {
  ASSERT_EQ(::fsetxattr(dest_.get(), "user.own", "mine", 4, 0), 0);
  EXPECT_TRUE(copy());
  EXPECT_EQ(value(dest_.get(), "user.own"), "mine");
}

TEST_F(extended_attributes_test, the_acl_arrives_and_the_mode_stays_the_sources) {
  if (::fsetxattr(source_.get(), "system.posix_acl_access", shared_acl.data(), shared_acl.size(),
                  0) != 0)
    GTEST_SKIP() << "the scratch file system keeps no ACLs: " << std::strerror(errno);
  struct stat source {};
  ASSERT_EQ(::fstat(source_.get(), &source), 0);
  // The mode step comes first, as in the copy.
  ASSERT_EQ(::fchmod(dest_.get(), source.st_mode & 07777), 0);
  EXPECT_TRUE(copy());
  EXPECT_EQ(value(dest_.get(), "system.posix_acl_access"), shared_acl);
  struct stat dest {};
  ASSERT_EQ(::fstat(dest_.get(), &dest), 0);
  EXPECT_EQ(dest.st_mode & 07777, source.st_mode & 07777);
}

TEST_F(extended_attributes_test, an_inherited_acl_goes_when_the_source_has_none) {
  if (::fsetxattr(dest_.get(), "system.posix_acl_access", shared_acl.data(), shared_acl.size(),
                  0) != 0)
    GTEST_SKIP() << "the scratch file system keeps no ACLs: " << std::strerror(errno);
  ASSERT_EQ(::fchmod(dest_.get(), 0600), 0);
  EXPECT_TRUE(copy());
  EXPECT_EQ(::fgetxattr(dest_.get(), "system.posix_acl_access", nullptr, 0), -1);
  EXPECT_EQ(errno, ENODATA);
}

// A link's own attributes are reached through a descriptor held by path
// alone, so the copy can never reach what the link names.
TEST_F(extended_attributes_test, a_links_own_attributes_are_given_to_the_link_not_its_target) {
  if (!running_as_root()) GTEST_SKIP() << "only trusted attributes go on a link, and they need root";
  ASSERT_EQ(::symlink("source", "from"), 0);
  ASSERT_EQ(::symlink("dest", "to"), 0);
  unique_fd from(::open("from", O_PATH | O_NOFOLLOW | O_CLOEXEC));
  unique_fd to(::open("to", O_PATH | O_NOFOLLOW | O_CLOEXEC));
  ASSERT_EQ(::lsetxattr("from", "trusted.mark", "link", 4, 0), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(to.get(), &st), 0);
  EXPECT_TRUE(copy_extended_attributes(from.get(), to.get(), "to", st.st_dev, true, told_));
  char got[16] = {};
  EXPECT_EQ(::lgetxattr("to", "trusted.mark", got, sizeof got), 4);
  EXPECT_EQ(::fgetxattr(dest_.get(), "trusted.mark", nullptr, 0), -1);
}

// A file system that keeps no attributes is told of once per run: each
// run's record starts empty.
TEST(attribute_refusals, each_file_system_is_told_of_once_per_record) {
  attribute_refusals told;
  EXPECT_TRUE(told.first_time(5));
  EXPECT_FALSE(told.first_time(5));
  EXPECT_TRUE(told.first_time(6));
  EXPECT_FALSE(told.first_time(5));
  attribute_refusals next_run;
  EXPECT_TRUE(next_run.first_time(5));
}

}  // namespace
