// Copying a directory source and its entries.
#include "dupo/copy_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "dupo/inode_table.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/dir_stream.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"

namespace {

// How many of the deepest levels keep their descriptors open (the
// operand's own level always does).
constexpr std::size_t kept_levels = 8;

// Whether an operand's name already ends where an entry's name can follow:
// empty, a separator, or a bare drive prefix.
bool ends_in_separator(const std::string& shown) {
  if (shown.empty()) return true;
  return ISSLASH(shown.back()) || (shown.size() == 2 && has_drive_prefix(shown.c_str()));
}

bool same_identity(const struct stat& status, dev_t device, ino_t inode) {
  return status.st_dev == device && status.st_ino == inode;
}

// When the data of a directory's files is not in memory (its first regular
// file's first byte cannot be read without waiting), the kernel is asked to
// read all of them ahead at once, so that the copy that follows finds them
// read rather than waiting for one file after another. Only a hint: a name
// that cannot be opened is passed over, and the copy itself still probes
// and checks each file as it comes to it. The opens do not wait (a fifo
// put in a file's place is not waited on) and follow no link. `names`
// holds the regular files' names (by the directory's entry types), one
// after another, NUL-ended.
void read_ahead_if_cold(int dir_fd, const std::string& names, std::size_t count) {
  if (count < 2) return;
  constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  bool cold = false;
  const int first = ::openat(dir_fd, names.c_str(), flags | O_NOATIME);
  if (first >= 0) {
    char byte;
    struct iovec one {&byte, 1};
    cold = ::preadv2(first, &one, 1, 0, RWF_NOWAIT) < 0 && errno == EAGAIN;
    ::close(first);
  }
  if (!cold) return;
  for (const char* name = names.c_str(); count > 0; name += std::strlen(name) + 1, --count) {
    const int file = ::openat(dir_fd, name, flags);
    if (file < 0) continue;
    ::posix_fadvise(file, 0, 0, POSIX_FADV_WILLNEED);
    ::close(file);
  }
}

}  // namespace

void plan_from_source(attribute_plan& plan, const struct stat& source) {
  plan.mode = source.st_mode;
  plan.uid = source.st_uid;
  plan.gid = source.st_gid;
  plan.atime = source.st_atim;
  plan.mtime = source.st_mtim;
}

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

// A node without a descriptor is changed only when it is no link; where
// the system cannot change a name without following it, the name is
// checked first.
int set_mode_at(const place& dest, mode_t mode) {
  if (::fchmodat(dest.dirfd, dest.name, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  if (errno != EOPNOTSUPP) return -1;
  struct stat status;
  if (::fstatat(dest.dirfd, dest.name, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(status.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  return ::fchmodat(dest.dirfd, dest.name, mode, 0);
}

int set_mode(int fd, const place& dest, mode_t mode) {
  if (fd < 0) return set_mode_at(dest, mode);
  if (::fchmod(fd, mode) == 0) return 0;
  if (errno != EBADF) return -1;
  return ::chmod(held_by_path(fd).name, mode);
}

}  // namespace

int give_attributes(int dest_fd, const place& dest, const attribute_plan& plan,
                    const copy_settings& settings) {
  const bool source_is_dir = S_ISDIR(plan.mode);
  const char* shown = dest.shown;

  if (settings.keep_times) {
    const struct timespec times[2] = {plan.atime, plan.mtime};
    const int result = set_times(dest_fd, dest, times);
    // A directory's times may be beyond the file system's keeping.
    if (result != 0 && !source_is_dir) {
      report_error(0, errno, "preserving times for %s", quote_name(shown));
      if (settings.keep_is_mandatory) return 1;
    }
  }

  bool ownership_attempted = false;
  if (settings.keep_ownership &&
      (plan.dest_absent || plan.dest_uid != plan.uid || plan.dest_gid != plan.gid)) {
    ownership_attempted = true;
    const int result = set_owner(dest_fd, dest, plan.uid, plan.gid);
    if (result != 0 && !ownership_refusal_ignored(errno, settings)) {
      report_error(0, errno, "preserving ownership for %s", quote_name(shown));
      if (settings.keep_is_mandatory) return 1;
    }
  }

  bool change_mode = true;
  if (plan.dest_absent && plan.copied_as_regular) {
    // Created with its mode already; only a change of owner may have cleared
    // set-ID bits, or the source was a special file read as data.
    change_mode = ownership_attempted &&
                  ((plan.mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0 || !S_ISREG(plan.mode));
  } else if (!settings.keep_permissions && !plan.dest_absent) {
    change_mode = false;
  }
  // Fifos and device nodes keep the mode they were created with, unless
  // that was the owner's alone.
  if (!S_ISREG(plan.mode) && !source_is_dir && !plan.copied_as_regular) change_mode = false;
  // What was created for its owner alone gets its mode now that its owner
  // and group are set.
  if (plan.dest_absent && creation_is_narrowed(settings)) change_mode = true;
  if (change_mode) {
    const mode_t mode = target_mode(settings, plan.mode) & all_mode_bits;
    const int result = set_mode(dest_fd, dest, mode);
    if (result != 0) {
      report_error(0, errno, "setting permissions for %s", quote_name(shown));
      if (settings.keep_is_mandatory) return 1;
    }
  }

  return plan.delayed_failure ? 1 : 0;
}

void tree_walk::start(const char* source, const char* dest) {
  levels_.clear();
  names_.clear();
  source_shown_ = source;
  dest_shown_ = dest;
}

const char* tree_walk::next_name() {
  dir_level& level = levels_.back();
  const char* name = names_.data() + level.names_next;
  if (*name == '\0') return nullptr;
  level.names_next += std::strlen(name) + 1;
  return name;
}

namespace {

// The full name of entry `name` of the directory whose full name is the
// first `parent_length` bytes of `shown`. Only an operand's name follows the
// path rules; the name of an entry ends in whatever bytes it has.
void append_child(std::string& shown, std::size_t parent_length, bool operand, const char* name) {
  shown.resize(parent_length);
  if (!operand || !ends_in_separator(shown)) shown += '/';
  shown += name;
}

}  // namespace

place tree_walk::child_source(const char* name) {
  const dir_level& level = levels_.back();
  append_child(source_shown_, level.source_shown_length, levels_.size() == 1, name);
  return place{level.source_fd.get(), name, source_shown_.c_str(), level.source_device,
               level.source_inode};
}

place tree_walk::child_dest(const char* name) {
  const dir_level& level = levels_.back();
  append_child(dest_shown_, level.dest_shown_length, levels_.size() == 1, name);
  return place{level.dest_fd.get(), name, dest_shown_.c_str(), level.dest_device,
               level.dest_inode};
}

bool tree_walk::on_chain(const struct stat& status) const {
  for (const dir_level& level : levels_) {
    if (same_identity(status, level.source_device, level.source_inode)) return true;
  }
  return false;
}

bool tree_walk::read_names(int fd) {
  const std::size_t begin = names_.size();
  dir_stream stream = dir_stream::on_descriptor(fd);
  bool ok = stream.get() != nullptr;
  std::string regular;
  std::size_t regular_count = 0;
  while (ok) {
    errno = 0;
    const struct dirent* entry = readdir(stream.get());
    if (entry == nullptr) {
      ok = errno == 0;
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    names_.append(entry->d_name, std::strlen(entry->d_name) + 1);
    if (entry->d_type == DT_REG) {
      regular.append(entry->d_name, std::strlen(entry->d_name) + 1);
      ++regular_count;
    }
  }
  if (ok) read_ahead_if_cold(fd, regular, regular_count);
  if (ok && stream.close() != 0) ok = false;
  if (!ok) {
    const int error = errno;
    names_.resize(begin);
    errno = error;
    return false;
  }
  names_ += '\0';
  return true;
}

void tree_walk::push(dir_level level) {
  levels_.push_back(std::move(level));
  if (levels_.size() <= kept_levels + 1) return;
  dir_level& closing = levels_[levels_.size() - 1 - kept_levels];
  closing.source_fd.reset();
  closing.dest_fd.reset();
}

int tree_walk::top_dest_fd() const { return levels_.empty() ? -1 : levels_.front().dest_fd.get(); }

namespace {

[[noreturn]] void report_moved(const std::string& name) {
  report_error(1, 0,
               "directory %s was moved while it was being copied: `..' is no longer the "
               "directory it was entered from; stopping",
               quote_name(name.c_str()));
  std::abort();  // report_error with a status does not return
}

}  // namespace

int tree_walk::reopen_source_from_above(std::size_t index) const {
  std::size_t open = index;
  while (!levels_[open].source_fd.valid()) --open;
  int at = levels_[open].source_fd.get();
  unique_fd held;
  for (std::size_t next = open + 1; next <= index; ++next) {
    const dir_level& level = levels_[next];
    std::string component = source_shown_.substr(
        levels_[next - 1].source_shown_length,
        level.source_shown_length - levels_[next - 1].source_shown_length);
    if (!component.empty() && component.front() == '/') component.erase(0, 1);
    unique_fd fd(open_held_dir(at, component.c_str(), 0));
    struct stat status;
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 ||
        !same_identity(status, level.source_device, level.source_inode))
      return -1;
    held = std::move(fd);
    at = held.get();
  }
  return held.release();
}

void tree_walk::return_to(std::size_t parent_index, bool follows) {
  dir_level& parent = levels_[parent_index];
  dir_level& child = levels_[parent_index + 1];
  struct side {
    unique_fd& parent_fd;
    const unique_fd& child_fd;
    dev_t device;
    ino_t inode;
    const std::string& shown;
    std::size_t child_length;
    bool source;
  };
  const side sides[] = {
      {parent.source_fd, child.source_fd, parent.source_device, parent.source_inode,
       source_shown_, child.source_shown_length, true},
      {parent.dest_fd, child.dest_fd, parent.dest_device, parent.dest_inode, dest_shown_,
       child.dest_shown_length, false},
  };
  for (const side& s : sides) {
    if (s.parent_fd.valid()) continue;
    const std::string name = s.shown.substr(0, s.child_length);
    unique_fd up(open_held_dir(s.child_fd.get(), "..", O_NOFOLLOW));
    struct stat status;
    const bool opened = up.valid() && ::fstat(up.get(), &status) == 0;
    if (opened && same_identity(status, s.device, s.inode)) {
      s.parent_fd = std::move(up);
      continue;
    }
    // A source directory entered through a followed link has another "..":
    // the way down from the nearest level still open is taken again.
    if (s.source && follows) {
      s.parent_fd.reset(reopen_source_from_above(parent_index));
      if (s.parent_fd.valid()) continue;
      report_moved(name);
    }
    if (!opened)
      report_error(1, errno, "cannot return to the directory above %s via `..'",
                   quote_name(name.c_str()));
    report_moved(name);
  }
}

int tree_walk::pop(const copy_settings& settings) {
  dir_level& child = levels_.back();
  if (levels_.size() >= 2) return_to(levels_.size() - 2, settings.link_follow == follow_all);
  dest_shown_.resize(child.dest_shown_length);
  place dest;
  dest.shown = dest_shown_.c_str();
  child.plan.delayed_failure = child.entry_failed;
  const int result = give_attributes(child.dest_fd.get(), dest, child.plan, settings);
  names_.resize(child.names_begin);
  levels_.pop_back();
  return result;
}

dir_outcome copy_directory(const place& source, const place& dest, const struct stat& source_status,
                           const struct stat& dest_status, bool dest_absent, dev_t parent_device,
                           bool follow, const copy_settings& settings, tree_walk& walk) {
  if (walk.on_chain(source_status)) {
    report_error(0, 0, "cannot copy cyclic symbolic link %s", quote_name(source.shown));
    return dir_outcome::fail_with_undo;
  }

  dir_level level;
  struct stat made {};
  if (dest_absent) {
    // Owner rwx while the entries are copied in; the attribute step gives
    // the final mode afterwards. The creation mask is 0, so this is the mode.
    // Filled by its owner alone while its owner and mode are still to come.
    const mode_t mode = creation_is_narrowed(settings)
                            ? S_IRWXU
                            : (source_status.st_mode & settings.keep_mask & all_mode_bits) | S_IRWXU;
    if (mkdirat(dest.dirfd, dest.name, mode) != 0) {
      const int error = errno;
      report_error(0, error, "cannot create directory %s", quote_name(dest.shown));
      return dir_outcome::fail_with_undo;
    }
    level.dest_fd.reset(openat(dest.dirfd, dest.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!level.dest_fd.valid()) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR || error == ENOENT)
        report_replaced("cannot create directory %s", dest.shown, true);
      else
        report_error(0, error, "cannot create directory %s", quote_name(dest.shown));
      return dir_outcome::fail_with_undo;
    }
    if (::fstat(level.dest_fd.get(), &made) != 0) {
      const int error = errno;
      report_error(0, error, "%s", quote_name(dest.shown));
      return dir_outcome::fail_with_undo;
    }
    // What this run made is its own; anything else was put in its place.
    if (!S_ISDIR(made.st_mode) || made.st_uid != geteuid()) {
      report_replaced("cannot create directory %s", dest.shown, true);
      return dir_outcome::fail_with_undo;
    }
    note_created(dest.shown, made);
    if (settings.report_actions) {
      clear_status_line();
      std::printf("%s -> %s\n", quote_name_in_slot(0, source.shown),
                  quote_name_in_slot(1, dest.shown));
    }
  } else {
    level.dest_fd.reset(open_held_dir(dest.dirfd, dest.name, dest.below_operand() ? O_NOFOLLOW : 0));
    if (!level.dest_fd.valid() || ::fstat(level.dest_fd.get(), &made) != 0) {
      const int error = errno;
      report_error(0, error, "cannot access %s", quote_name(dest.shown));
      return dir_outcome::fail_with_undo;
    }
    if (!same_identity(made, dest_status.st_dev, dest_status.st_ino)) {
      report_replaced("cannot access %s", dest.shown);
      return dir_outcome::fail_with_undo;
    }
    level.plan.dest_uid = dest_status.st_uid;
    level.plan.dest_gid = dest_status.st_gid;
  }
  level.dest_device = made.st_dev;
  level.dest_inode = made.st_ino;

  if (settings.same_device_only && parent_device != 0 && source_status.st_dev != parent_device) {
    return dir_outcome::done;
  }

  level.source_device = source_status.st_dev;
  level.source_inode = source_status.st_ino;
  level.names_begin = level.names_next = walk.names_end();
  level.source_shown_length = walk.source_shown().size();
  level.dest_shown_length = walk.dest_shown().size();
  level.children_absent = dest_absent;
  level.plan.dest_absent = dest_absent;
  plan_from_source(level.plan, source_status);

  // The names of the entry are not used after the listing, which may move
  // them.
  level.source_fd.reset(openat(source.dirfd, source.name,
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  struct stat opened;
  bool listed = false;
  if (!level.source_fd.valid() && !follow && (errno == ELOOP || errno == ENOTDIR)) {
    // A link or a file now stands where the probe found a directory.
    report_replaced("cannot access %s", source.shown);
  } else if (!level.source_fd.valid() || ::fstat(level.source_fd.get(), &opened) != 0) {
    const int error = errno;
    report_error(0, error, "cannot access %s", quote_name(source.shown));
  } else if (!same_file(opened, source_status)) {
    report_replaced("cannot access %s", source.shown);
  } else if (!walk.read_names(level.source_fd.get())) {
    const int error = errno;
    report_error(0, error, "cannot access %s", quote_name(source.shown));
  } else {
    listed = true;
  }
  if (!listed) {
    level.source_fd.reset();
    walk.end_empty_names();
  }
  level.entry_failed = !listed;
  walk.push(std::move(level));
  return dir_outcome::entered;
}
