// Unit tests of the owned directory stream: listings on a descriptor,
// reassignment, and failed opening.
#include "support/dir_stream.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/unique_fd.hpp"
#include "tests/test_helpers.hpp"

namespace {

using dir_stream_fixture = scratch_dir_test;

std::vector<std::string> names_of(dir_stream& stream) {
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The listing on a descriptor starts at the beginning each time and leaves
// the descriptor open and usable for the *at calls.
TEST_F(dir_stream_fixture, lists_through_a_descriptor_it_leaves_open) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(mkdir("d/a:b", 0755), 0);
  ASSERT_EQ(mkdir("d/c\\d", 0755), 0);
  unique_fd held(::open("d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held.valid());
  const std::vector<std::string> expected = {"a:b", "c\\d"};
  for (int round = 0; round < 2; ++round) {
    dir_stream stream = dir_stream::on_descriptor(held.get());
    ASSERT_NE(stream.get(), nullptr);
    EXPECT_EQ(names_of(stream), expected);
    EXPECT_EQ(stream.close(), 0);
  }
  struct stat status {};
  EXPECT_EQ(::fstatat(held.get(), "a:b", &status, AT_SYMLINK_NOFOLLOW), 0);
}

// A slot that is reassigned closes the stream it held and lists the new one.
TEST_F(dir_stream_fixture, assignment_closes_the_stream_it_replaces) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(mkdir("d/inner", 0755), 0);
  dir_stream slot;
  EXPECT_EQ(slot.get(), nullptr);
  slot = dir_stream(".");
  ASSERT_NE(slot.get(), nullptr);
  const int first_fd = dirfd(slot.get());
  slot = dir_stream("d");
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ(names_of(slot), std::vector<std::string>{"inner"});
  if (dirfd(slot.get()) != first_fd) {
    errno = 0;
    EXPECT_EQ(::fcntl(first_fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
  }
  EXPECT_EQ(slot.close(), 0);
  EXPECT_EQ(slot.get(), nullptr);
}

TEST_F(dir_stream_fixture, failed_opening_is_a_null_stream_with_errno) {
  dir_stream by_name("missing");
  EXPECT_EQ(by_name.get(), nullptr);
  EXPECT_EQ(errno, ENOENT);
  dir_stream by_descriptor = dir_stream::on_descriptor(-1);
  EXPECT_EQ(by_descriptor.get(), nullptr);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
