// Giving a finished copy its times, owner and mode.
#include "dupo/attributes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "dupo/extended_attributes.hpp"

#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

// A directory that may not be read is held by path alone, and such a
// descriptor takes no attribute calls of its own: those go through a name
// that reaches that very directory.
struct held_by_path {
  char name[descriptor_path_max];
  explicit held_by_path(int fd) { path_of_descriptor(fd, name); }
};

int set_times(int fd, const place& dest, const struct timespec times[2]) {
  if (fd < 0) return ::utimensat(dest.dirfd, dest.name, times, AT_SYMLINK_NOFOLLOW);
  if (::futimens(fd, times) == 0) return 0;
  if (errno != EBADF) return -1;
  return ::utimensat(AT_FDCWD, held_by_path(fd).name, times, 0);
}

int set_owner(int fd, const place& dest, uid_t uid, gid_t gid) {
  if (fd < 0) return ::fchownat(dest.dirfd, dest.name, uid, gid, AT_SYMLINK_NOFOLLOW);
  if (::fchown(fd, uid, gid) == 0) return 0;
  if (errno != EBADF) return -1;
  return ::fchownat(fd, "", uid, gid, empty_name_at_flag);
}

// A node without a descriptor is changed only when it is no link: a file
// system that cannot tell (EOPNOTSUPP) leaves it as it is, since following
// the name would change whatever someone put there.
int set_mode_at(const place& dest, mode_t mode) {
  return ::fchmodat(dest.dirfd, dest.name, mode, AT_SYMLINK_NOFOLLOW);
}

int set_mode(int fd, const place& dest, mode_t mode) {
  if (fd < 0) return set_mode_at(dest, mode);
  if (::fchmod(fd, mode) == 0) return 0;
  if (errno != EBADF) return -1;
  return ::chmod(held_by_path(fd).name, mode);
}

// What one step left for the next.
struct steps_taken {
  bool owner_attempted = false;
  bool mode_held_back = false;  // the group and other bits wait for the ACL step
};

// 0, or 1 when a failed step fails the file.
int failed_step(const copy_settings& settings) { return settings.keep_is_mandatory ? 1 : 0; }

int give_times(const attribute_ends& ends, const attribute_plan& plan,
               const copy_settings& settings, steps_taken&) {
  if (!settings.keep_times) return 0;
  const struct timespec times[2] = {plan.source.st_atim, plan.source.st_mtim};
  // A directory's times may be beyond the file system's keeping.
  if (set_times(ends.dest_fd, ends.dest, times) == 0 || S_ISDIR(plan.source.st_mode)) return 0;
  report_error(0, errno, "preserving times for %s", quote_name(ends.dest.shown));
  return failed_step(settings);
}

int give_owner(const attribute_ends& ends, const attribute_plan& plan,
               const copy_settings& settings, steps_taken& taken) {
  const struct stat& source = plan.source;
  if (!settings.keep_ownership ||
      (!plan.dest_absent && plan.dest_uid == source.st_uid && plan.dest_gid == source.st_gid))
    return 0;
  taken.owner_attempted = true;
  if (set_owner(ends.dest_fd, ends.dest, source.st_uid, source.st_gid) == 0 ||
      ownership_refusal_ignored(errno, settings))
    return 0;
  report_error(0, errno, "preserving ownership for %s", quote_name(ends.dest.shown));
  return failed_step(settings);
}

// Whether the mode step changes the copy's mode.
bool mode_changes(const attribute_plan& plan, const copy_settings& settings, bool owner_attempted) {
  const mode_t mode = plan.source.st_mode;
  // What was created for its owner alone gets its mode now that its owner
  // and group are set.
  if (plan.dest_absent && creation_is_narrowed(settings)) return true;
  // Fifos and device nodes keep the mode they were created with.
  if (!S_ISREG(mode) && !S_ISDIR(mode) && !plan.copied_as_regular) return false;
  if (plan.dest_absent && plan.copied_as_regular) {
    // Created with its mode already; only a change of owner may have
    // cleared set-ID bits, or the source was a special file read as data.
    return owner_attempted && ((mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0 || !S_ISREG(mode));
  }
  return settings.keep_permissions || plan.dest_absent;
}

// Whether the source's ACLs and extended attributes are given to the copy.
bool attributes_follow(const attribute_plan& plan, const copy_settings& settings) {
  // A special file read as data has no attributes of a regular file to give.
  const bool special_read_as_data = plan.copied_as_regular && !S_ISREG(plan.source.st_mode);
  return settings.keep_extended_attributes && !special_read_as_data;
}

int report_mode_failure(const attribute_ends& ends, const copy_settings& settings) {
  report_error(0, errno, "setting permissions for %s", quote_name(ends.dest.shown));
  return failed_step(settings);
}

int give_mode(const attribute_ends& ends, const attribute_plan& plan, const copy_settings& settings,
              steps_taken& taken) {
  if (!mode_changes(plan, settings, taken.owner_attempted)) return 0;
  mode_t mode = target_mode(settings, plan.source.st_mode) & all_mode_bits;
  // An ACL still to come may shut out users the group and other bits let
  // in: until it has come, the copy is its owner's alone.
  taken.mode_held_back = !settings.keep_permissions && attributes_follow(plan, settings);
  if (taken.mode_held_back) mode &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO);
  if (set_mode(ends.dest_fd, ends.dest, mode) == 0) return 0;
  return report_mode_failure(ends, settings);
}

// `where`, held by path alone for its attributes, when it still is a file
// of the type of `expected` (and, with `same_inode`, that very file); -1
// otherwise. A link is held itself, never what it names.
int hold_for_attributes(const place& where, const struct stat& expected, bool same_inode) {
  if (where.name == nullptr) return -1;
  unique_fd held(::openat(where.dirfd, where.name, search_only_open_flag | O_NOFOLLOW | O_CLOEXEC));
  struct stat status;
  if (!held.valid() || ::fstat(held.get(), &status) != 0 ||
      (status.st_mode & S_IFMT) != (expected.st_mode & S_IFMT) ||
      (same_inode && !same_identity(status, expected)))
    return -1;
  return held.release();
}

// The source's ACLs and extended attributes to the copy, through the
// descriptors the engine holds, or the entries held by path alone. 0, or 1
// when the file fails.
// The file system of the copy at `dest`, for the report of one that keeps
// no attributes: its directory's where that is held, which costs no call.
int copy_attributes_between(int source_fd, int dest_fd, const place& dest,
                            const copy_settings& settings, bool may_have_inherited_acl = true) {
  dev_t device = dest.dir_device;
  struct stat status;
  if (dest.dirfd == AT_FDCWD) {
    if (::fstat(dest_fd, &status) != 0) {
      report_error(0, errno, "preserving extended attributes for %s", quote_name(dest.shown));
      return 1;
    }
    device = status.st_dev;
  }
  return copy_extended_attributes(source_fd, dest_fd, dest.shown, device,
                                  settings.effective_uid == 0, may_have_inherited_acl);
}

int give_extended_attributes(const attribute_ends& ends, const attribute_plan& plan,
                             const copy_settings& settings, steps_taken&) {
  if (!attributes_follow(plan, settings)) return 0;
  // Nothing reaches a source that could not be opened, which was reported.
  if (ends.source_fd < 0 && ends.source.name == nullptr) return 0;
  unique_fd source_held(ends.source_fd < 0 ? hold_for_attributes(ends.source, plan.source, true)
                                           : -1);
  unique_fd dest_held(ends.dest_fd < 0 ? hold_for_attributes(ends.dest, plan.source, false) : -1);
  const int source_fd = ends.source_fd >= 0 ? ends.source_fd : source_held.get();
  const int dest_fd = ends.dest_fd >= 0 ? ends.dest_fd : dest_held.get();
  // A source this process may not reach has no attributes it can read.
  if (source_fd < 0 && errno == EACCES) return 0;
  if (source_fd < 0 || dest_fd < 0) {
    report_error(0, errno, "preserving extended attributes for %s", quote_name(ends.dest.shown));
    return failed_step(settings);
  }
  return copy_attributes_between(source_fd, dest_fd, ends.dest, settings, !plan.inherited_no_acl) ==
                 0
             ? 0
             : failed_step(settings);
}

// The mode held back for the ACL step, given now where no access ACL came:
// one that came carries the group and other bits, as on the source.
int give_held_back_mode(const attribute_ends& ends, const attribute_plan& plan,
                        const copy_settings& settings, steps_taken& taken) {
  if (!taken.mode_held_back) return 0;
  unique_fd dest_held(ends.dest_fd < 0 ? hold_for_attributes(ends.dest, plan.source, false) : -1);
  const int dest_fd = ends.dest_fd >= 0 ? ends.dest_fd : dest_held.get();
  if (dest_fd < 0) return report_mode_failure(ends, settings);
  if (holds_access_acl(dest_fd)) return 0;
  const mode_t mode = target_mode(settings, plan.source.st_mode) & all_mode_bits;
  if (set_mode(ends.dest_fd, ends.dest, mode) == 0) return 0;
  return report_mode_failure(ends, settings);
}

using attribute_step = int (*)(const attribute_ends&, const attribute_plan&, const copy_settings&,
                               steps_taken&);

// In this order: a change of owner may clear set-ID bits the mode restores,
// and drops a capability; an ACL sets the mode's group bits to its mask.
// Where the source's own mode is kept, the ACLs come before the mode: an
// access ACL carries the owner, group and other bits with it, so the copy
// is never open to a user its ACL shuts out, and the mode given after it
// is the source's, whose group bits are that very mask. Otherwise the
// mode comes first, its group and other bits held back while an ACL is on
// its way, and the ACL's bits stand over it, as on the source.
constexpr attribute_step acl_before_mode[] = {give_times, give_owner, give_extended_attributes,
                                              give_mode};
constexpr attribute_step mode_before_acl[] = {give_times, give_owner, give_mode,
                                              give_extended_attributes, give_held_back_mode};

}  // namespace

int give_attributes(const attribute_ends& ends, const attribute_plan& plan,
                    const copy_settings& settings) {
  steps_taken taken;
  const std::span<const attribute_step> steps =
      settings.keep_permissions ? std::span<const attribute_step>(acl_before_mode)
                                : std::span<const attribute_step>(mode_before_acl);
  for (const attribute_step step : steps) {
    if (step(ends, plan, settings, taken) != 0) return 1;
  }
  return plan.delayed_failure ? 1 : 0;
}

int give_link_attributes(const place& source, const place& dest, const struct stat& source_status,
                         const copy_settings& settings) {
  if (settings.keep_ownership &&
      ::fchownat(dest.dirfd, dest.name, source_status.st_uid, source_status.st_gid,
                 AT_SYMLINK_NOFOLLOW) != 0 &&
      !ownership_refusal_ignored(errno, settings)) {
    report_error(0, errno, "preserving ownership for %s", escape_name(dest.shown));
    return -1;
  }
  if (settings.keep_extended_attributes) {
    // A link's own attributes, reached through the link held by path alone.
    unique_fd from(hold_for_attributes(source, source_status, true));
    unique_fd to(hold_for_attributes(dest, source_status, false));
    if (!from.valid() || !to.valid()) {
      report_error(0, errno, "preserving extended attributes for %s", quote_name(dest.shown));
      return -1;
    }
    if (copy_attributes_between(from.get(), to.get(), dest, settings) != 0) return -1;
  }
  if (settings.keep_times) {
    // The link's own times; a file system that cannot set them costs the
    // copy nothing, as for directories.
    const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
    ::utimensat(dest.dirfd, dest.name, times, AT_SYMLINK_NOFOLLOW);
  }
  return 0;
}
