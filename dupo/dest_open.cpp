// Opening a data copy's destination, checked before a byte is written.
#include "dupo/dest_open.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dupo/reach_checks.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

// Whether `user` is a member of group `group`, by its passwd entry and the
// group database. A user without an entry is in no group.
bool user_in_group(uid_t user, gid_t group) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  if (entry.pw_gid == group) return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

int create_exclusively(const place& dest, mode_t creation_mode) {
  return ::openat(dest.dirfd, dest.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  creation_mode & all_mode_bits);
}

// How opening a present destination ended when it gave no descriptor.
enum class present_open { opened, cannot_open, may_not_write, failed };

// The status a present destination must still have when it is opened: the
// probe's, or, for an operand named whole through a link, its target's.
bool expected_status(const place& dest, const struct stat& probed, struct stat& expected) {
  expected = probed;
  if (!dest.operand || !S_ISLNK(probed.st_mode)) return true;
  return status_at(dest, true, &expected) == 0;
}

// Opens a present destination and makes the checks; `fd` holds it when
// the result is `opened`, emptied unless `keep_data` (a clone that must
// replace it whole or leave it as it was). A `cannot_open` or
// `may_not_write` result is not reported yet (errno tells why it could not
// be opened); `failed` was.
present_open open_present(const place& dest, const struct stat& probed,
                          const struct stat& source_status, bool keep_data, unique_fd& fd) {
  struct stat expected;
  if (!expected_status(dest, probed, expected)) return present_open::cannot_open;
  // A device or fifo named on the command line is written as it is.
  const bool named_special = dest.operand && !S_ISREG(expected.st_mode);
  const int flags = O_WRONLY | O_CLOEXEC | no_follow_open_flag(dest.operand) |
                    (named_special ? 0 : O_NONBLOCK);
  fd.reset(::openat(dest.dirfd, dest.name, flags));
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
  if (named_special) return present_open::opened;
  if (opened.st_uid != ::geteuid() && !owner_may_read(opened.st_uid, source_status))
    return present_open::may_not_write;
  // O_NONBLOCK does nothing to a regular file; anything else has it cleared.
  if (!S_ISREG(opened.st_mode)) {
    const int status_flags = ::fcntl(fd.get(), F_GETFL);
    if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
      report_error(0, errno, "cannot open %s for writing", quote_name(dest.shown));
      return present_open::failed;
    }
  }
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
  } else if (error == ENXIO || (error == ELOOP && dest.below_operand())) {
    // A fifo without a reader, or a link, where the probe found a file.
    report_replaced("cannot open %s for writing", dest.shown);
  } else {
    report_error(0, error, "cannot create regular file %s", quote_name(dest.shown));
  }
}

}  // namespace

bool owner_may_read(uid_t owner, const struct stat& source) {
  if (owner == 0) return true;
  if (owner == source.st_uid) return (source.st_mode & S_IRUSR) != 0;
  if (user_in_group(owner, source.st_gid)) return (source.st_mode & S_IRGRP) != 0;
  return (source.st_mode & S_IROTH) != 0;
}

int open_destination(const place& dest, const struct stat& dest_status, const char* source,
                     const struct stat& source_status, const copy_settings& settings,
                     mode_t creation_mode, bool& dest_absent, displaced_entry& moved) {
  if (!dest_absent) {
    unique_fd fd;
    const present_open how = open_present(dest, dest_status, source_status,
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
