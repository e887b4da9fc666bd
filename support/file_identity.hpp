// Whether two looks at the file system saw one file: the one comparison of
// identities every tool makes, so that none is written out by hand.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// A file's identity: the device that holds it and its inode there.
struct file_identity {
  dev_t device = 0;
  ino_t inode = 0;
};

inline file_identity identity_of(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

// One file, whatever its type: same device, same inode.
inline bool same_identity(const file_identity& a, const file_identity& b) {
  return a.device == b.device && a.inode == b.inode;
}
inline bool same_identity(const struct stat& a, const struct stat& b) {
  return same_identity(identity_of(a), identity_of(b));
}
inline bool same_identity(const struct stat& a, const file_identity& b) {
  return same_identity(identity_of(a), b);
}

// One file of one type: what a check after an open compares with what a
// probe found, since a file of another type in its place is another file.
inline bool same_file(const struct stat& a, const struct stat& b) {
  return same_identity(a, b) && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}
