// Unit tests of the reader check that decides whether a present
// destination of another user may take a source's bytes.
#include "dupo/dest_open.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct stat source_of(uid_t owner, gid_t group, mode_t mode) {
  struct stat status {};
  status.st_uid = owner;
  status.st_gid = group;
  status.st_mode = S_IFREG | mode;
  return status;
}

// Ids no passwd entry has: such a user is in no group.
constexpr uid_t stranger = 3999999;
constexpr uid_t source_owner = 3999998;
constexpr gid_t source_group = 3999997;

TEST(owner_may_read, follows_the_class_of_the_destination_owner) {
  struct row {
    uid_t owner;
    mode_t mode;
    bool readable;
  };
  const row rows[] = {
      {stranger, 0644, true},   {stranger, 0640, false},       {stranger, 0600, false},
      {source_owner, 0600, true}, {source_owner, 0044, false},  // the owner class alone counts
      {stranger, 0004, true},   {0, 0000, true},               // the superuser reads anything
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "owner " << r.owner << " mode " << std::oct << r.mode);
    EXPECT_EQ(owner_may_read(r.owner, source_of(source_owner, source_group, r.mode)), r.readable);
  }
}

TEST(owner_may_read, a_member_of_the_source_group_reads_by_the_group_bits) {
  const struct passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr || entry->pw_uid == 0)
    GTEST_SKIP() << "needs an ordinary user with a passwd entry to stand for the member";
  const uid_t member = entry->pw_uid;
  const gid_t group = entry->pw_gid;
  EXPECT_TRUE(owner_may_read(member, source_of(source_owner, group, 0640)));
  // A member lacking the group bit is not let in by the others' bit.
  EXPECT_FALSE(owner_may_read(member, source_of(source_owner, group, 0604)));
}

}  // namespace
