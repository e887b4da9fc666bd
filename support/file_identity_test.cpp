// The identity comparisons: device and inode, and with the kind-checking
// form the file type too.
#include "support/file_identity.hpp"

#include <gtest/gtest.h>

namespace {

struct stat status(dev_t device, ino_t inode, mode_t type) {
  struct stat st {};
  st.st_dev = device;
  st.st_ino = inode;
  st.st_mode = type | 0644;
  return st;
}

TEST(file_identity, one_file_is_one_device_and_inode_and_for_same_file_one_type) {
  // <a, b, same_identity, same_file>
  const struct {
    struct stat a, b;
    bool identity, file;
  } rows[] = {
      {status(1, 2, S_IFREG), status(1, 2, S_IFREG), true, true},
      {status(1, 2, S_IFREG), status(1, 2, S_IFIFO), true, false},  // a type of its own
      {status(1, 2, S_IFDIR), status(1, 3, S_IFDIR), false, false},
      {status(1, 2, S_IFDIR), status(4, 2, S_IFDIR), false, false},  // same inode elsewhere
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.b.st_dev << ":" << row.b.st_ino);
    EXPECT_EQ(same_identity(row.a, row.b), row.identity);
    EXPECT_EQ(same_identity(row.a, identity_of(row.b)), row.identity);
    EXPECT_EQ(same_file(row.a, row.b), row.file);
  }
}

}  // namespace
