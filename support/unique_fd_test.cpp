// Unit tests of the owned descriptor: one close whoever owns it, release,
// and errno kept across a reset.
#include "support/unique_fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <utility>

namespace {

// Tells from the kernel whether a descriptor number is in use: fcntl with F_GETFD fails on a
// closed one. The tests keep the raw number beside its owner, so they can still ask about it after
// the owner has moved, let go or gone out of scope.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(unique_fd, closes_once_whoever_ends_up_owning_it) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    unique_fd first(raw);
    unique_fd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);
    unique_fd third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));
}

TEST(unique_fd, released_descriptor_stays_open_and_reset_keeps_errno) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    unique_fd owner(raw);
    EXPECT_EQ(owner.release(), raw);
  }
  EXPECT_TRUE(is_open(raw));
  // The release left the number open, so a new owner must take it up, or nothing would close it.
  unique_fd owner(raw);
  errno = ENOSPC;
  owner.reset();
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(is_open(raw));
  unique_fd closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(closed.close_now(), 0);
  EXPECT_FALSE(closed.valid());
}

}  // namespace
