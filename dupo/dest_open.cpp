// Opening a data copy's destination, checked before a byte is written.
#include "dupo/dest_open.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "dupo/reach_checks.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

// The credentials a user's own processes get: its uid, the primary group
// of its passwd entry and the groups the group database gives it. A user
// without an entry is given no group: its group id is the last one the
// kernel can give (one below the "unchanged" value), which no file has, and
// it has no others, so that it is let in no further than its uid takes it.
struct user_credentials {
  uid_t uid = 0;
  gid_t gid = static_cast<gid_t>(-2);
  std::vector<gid_t> groups;
};

user_credentials credentials_of(uid_t user) {
  user_credentials credentials;
  credentials.uid = user;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return credentials;
  credentials.gid = entry.pw_gid;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<std::size_t>(count));
  credentials.groups = std::move(groups);
  return credentials;
}

int create_exclusively(const place& dest, mode_t creation_mode) {
  return ::openat(dest.dirfd, dest.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  creation_mode & all_mode_bits);
}

// How opening a present destination ended when it gave no descriptor.
enum class present_open { opened, cannot_open, may_not_write, linked_in_shared, failed };

// The status a present destination must still have when it is opened: the
// probe's, or, for an operand named whole through a link, its target's.
bool expected_status(const place& dest, const struct stat& probed, struct stat& expected) {
  expected = probed;
  if (!dest.operand || !S_ISLNK(probed.st_mode)) return true;
  return status_at(dest, true, &expected) == 0;
}

// Waits for a reader of the fifo held by path in `fd` (`held` its status),
// now that it may take the bytes: opens it again for writing, and keeps
// that only when it is the same fifo.
present_open wait_for_reader(const place& dest, int follow, const struct stat& held,
                             unique_fd& fd) {
  fd.reset(::openat(dest.dirfd, dest.name, O_WRONLY | O_CLOEXEC | follow));
  if (!fd.valid()) return present_open::cannot_open;
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0) {
    report_error(0, errno, "cannot fstat %s", quote_name(dest.shown));
    return present_open::failed;
  }
  if (!same_file(opened, held)) {
    report_replaced("cannot open %s for writing", dest.shown);
    return present_open::failed;
  }
  return present_open::opened;
}

// Whether the regular file `opened`, found at `dest`, may be another
// user's hard link to one of this user's files: it has more than one link
// and its directory is someone else's or open to writing by others (group
// bits are an ACL's mask). The kernel's rule for hard links keeps such a
// link from being made, but only where it is switched on.
bool may_be_planted_link(const place& dest, const struct stat& opened) {
  if (!S_ISREG(opened.st_mode) || opened.st_nlink < 2) return false;
  struct stat directory;
  unique_fd parent(dest.dirfd == AT_FDCWD ? ::open(parent_of_name(dest.name).c_str(),
                                                   search_only_open_flag | O_DIRECTORY | O_CLOEXEC)
                                          : -1);
  const int dir_fd = dest.dirfd == AT_FDCWD ? parent.get() : dest.dirfd;
  if (dir_fd < 0 || ::fstat(dir_fd, &directory) != 0) return true;
  return directory.st_uid != ::geteuid() || (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Opens a present destination and makes the checks; `fd` holds it when
// the result is `opened`, emptied unless `keep_data` (a clone that must
// replace it whole or leave it as it was). A `cannot_open` or
// `may_not_write` result is not reported yet (errno tells why it could not
// be opened); `failed` was.
present_open open_present(const place& dest, const struct stat& probed, int source_fd,
                          const struct stat& source_status, bool keep_data, unique_fd& fd) {
  struct stat expected;
  if (!expected_status(dest, probed, expected)) return present_open::cannot_open;
  // A device or fifo named on the command line is written as it is, once
  // it passes the checks.
  const bool named_special = dest.operand && !S_ISREG(expected.st_mode);
  const int follow = no_follow_open_flag(dest.operand);
  fd.reset(::openat(dest.dirfd, dest.name, O_WRONLY | O_CLOEXEC | O_NONBLOCK | follow));
  // A fifo no one reads yet is held by path for the checks, and waited on
  // only once they pass.
  const bool unread_fifo = !fd.valid() && errno == ENXIO && named_special &&
                           S_ISFIFO(expected.st_mode);
  if (unread_fifo)
    fd.reset(::openat(dest.dirfd, dest.name, search_only_open_flag | O_CLOEXEC | follow));
  if (!fd.valid()) return present_open::cannot_open;
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0) {
    report_error(0, errno, "cannot fstat %s", quote_name(dest.shown));
    return present_open::failed;
  }
  if (!same_file(opened, expected)) {
    report_replaced("cannot open %s for writing", dest.shown);
    return present_open::failed;
  }
  if (opened.st_uid != ::geteuid() && !owner_may_read(opened.st_uid, source_fd, source_status))
    return present_open::may_not_write;
  if (may_be_planted_link(dest, opened)) return present_open::linked_in_shared;
  if (unread_fifo) return wait_for_reader(dest, follow, opened, fd);
  // O_NONBLOCK does nothing to a regular file; anything else has it cleared.
  if (!S_ISREG(opened.st_mode)) {
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
      report_error(0, errno, "cannot open %s for writing", quote_name(dest.shown));
      return present_open::failed;
    }
  }
  if (named_special) return present_open::opened;
  if (!keep_data && ::ftruncate(fd.get(), 0) != 0) {
    report_error(0, errno, "writing %s", quote_name(dest.shown));
    return present_open::failed;
  }
  return present_open::opened;
}

// The report of a present destination left alone without -f.
void report_not_opened(present_open how, int error, const place& dest, const char* source) {
  if (how == present_open::may_not_write) {
    report_error(0, 0, "cannot overwrite %s: it belongs to another user, who may not read %s",
                 quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, source));
  } else if (how == present_open::linked_in_shared) {
    report_error(0, 0,
                 "cannot overwrite %s: it has other hard links, and other users may write "
                 "its directory",
                 quote_name(dest.shown));
  } else if (error == ENXIO || (error == ELOOP && dest.below_operand())) {
    // A fifo without a reader, or a link, where the probe found a file.
    report_replaced("cannot open %s for writing", dest.shown);
  } else {
    report_error(0, error, "cannot create regular file %s", quote_name(dest.shown));
  }
}

}  // namespace

bool owner_may_read(uid_t owner, int source_fd, const struct stat& source) {
  if (owner == 0) return true;
  std::string name;
  if (!kernel_name_of_descriptor(source_fd, name)) return false;
  const user_credentials credentials = credentials_of(owner);
  return opens_for_user(credentials.uid, credentials.gid, credentials.groups.data(),
                        credentials.groups.size(), name.c_str(), source.st_dev, source.st_ino);
}

int open_destination(const place& dest, const struct stat& dest_status, const char* source,
                     int source_fd, const struct stat& source_status, const copy_settings& settings,
                     mode_t creation_mode, bool& dest_absent, displaced_entry& moved) {
  if (!dest_absent) {
    unique_fd fd;
    const present_open how = open_present(dest, dest_status, source_fd, source_status,
                                          settings.reflink_mode == reflink_always, fd);
    const int error = errno;
    if (how == present_open::opened) return fd.release();
    if (how == present_open::failed) return -1;
    fd.reset();
    if (!settings.remove_after_failed_open) {
      report_not_opened(how, error, dest, source);
      return -1;
    }
    if (move_aside(dest, moved) != 0) return -1;
    dest_absent = true;
  }
  const int descriptor = create_exclusively(dest, creation_mode);
  if (descriptor < 0)
    report_error(0, errno, "cannot create regular file %s", quote_name(dest.shown));
  return descriptor;
}
