// Hard links among copied files, to the earlier copy and to nothing else.
#include "dupo/hard_links.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dupo/inode_table.hpp"
#include "dupo/into_itself.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

// Enters the directories of `earlier_copy` from `from` up to its last
// component `name`, starting at `at`, one component at a time without
// following links; `opened` holds the deepest. Returns its descriptor (`at`
// when there are none), or -1 with errno set.
int walk_down_to(int at, const char* from, const char* name, unique_fd& opened) {
  std::string component;
  while (from < name) {
    while (*from == '/') ++from;
    const char* end = std::strchr(from, '/');
    if (end == nullptr || from >= name) break;
    component.assign(from, end);
    const int next = openat(at, component.c_str(),
                            search_only_open_flag | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    opened.reset(next);
    at = next;
    from = end;
  }
  return at;
}

// The directory holding `earlier_copy` (its full name), reached from the
// operand's destination one component at a time without following links;
// `name` is set to the last component. Returns a descriptor (AT_FDCWD for
// the operand's destination itself, or `dest`'s own directory when the
// earlier copy shares it), or -1 with errno set.
int reach_earlier_copy(const char* earlier_copy, const place& dest, const copy_root& root,
                       unique_fd& opened, const char*& name) {
  const std::size_t top_length = std::strlen(root.top);
  const std::size_t length = std::strlen(earlier_copy);
  if (length <= top_length || std::strncmp(earlier_copy, root.top, top_length) != 0 ||
      root.top_fd < 0) {
    name = earlier_copy;
    return AT_FDCWD;
  }
  const char* last = std::strrchr(earlier_copy + top_length, '/');
  name = last != nullptr ? last + 1 : earlier_copy + top_length;
  // Most links share a directory with the file they repeat.
  const std::size_t dir_part = static_cast<std::size_t>(name - earlier_copy);
  const std::size_t dest_dir_part = std::strlen(dest.shown) - std::strlen(dest.name);
  if (dest.dirfd != AT_FDCWD && dir_part == dest_dir_part &&
      std::strncmp(earlier_copy, dest.shown, dir_part) == 0)
    return dest.dirfd;
  return walk_down_to(root.top_fd, earlier_copy + top_length, name, opened);
}

// Whether `dest` is already a name of the file made for the earlier copy
// (`made`, when `known`).
bool already_the_copy(const place& dest, bool known, const file_identity& made) {
  struct stat present;
  return known && fstatat(dest.dirfd, dest.name, &present, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_identity(present, made);
}

// Keeps the link just made at `dest` when it is the file made for the
// earlier copy (`made`, when `known`); otherwise removes it again. False
// after reporting.
[[nodiscard]] bool keep_only_the_copy(const place& dest, const char* earlier_copy, bool known,
                                      const file_identity& made) {
  if (already_the_copy(dest, known, made)) return true;
  // Not the copy: the link goes again; the report is the same if it stays.
  (void)unlinkat(dest.dirfd, dest.name, 0);
  report_error(0, 0,
               "cannot create hard link %s to %s: the earlier copy was replaced after it was made",
               quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, earlier_copy));
  return false;
}

}  // namespace

bool link_to_earlier_copy(const place& dest, bool dest_dir_private,
                          const struct stat& source_status, const char* earlier_copy,
                          const copy_root& root, const copied_sources& copied) {
  file_identity made;
  const bool known = copied.earlier_copy_made(source_status.st_ino, source_status.st_dev, made);
  if (S_ISDIR(source_status.st_mode)) {
    refuse_directory_again(dest, known && same_identity(source_status, made), earlier_copy, root);
    return false;
  }

  unique_fd opened;
  const char* name = nullptr;
  const int at = reach_earlier_copy(earlier_copy, dest, root, opened, name);
  if (at == -1 || linkat(at, name, dest.dirfd, dest.name, 0) != 0) {
    const int error = errno;
    // A tree copied again onto its copy: the name is a link of it already.
    if (error == EEXIST && already_the_copy(dest, known, made)) return true;
    report_error(0, error, "cannot create hard link %s to %s", quote_name_in_slot(0, dest.shown),
                 quote_name_in_slot(1, earlier_copy));
    return false;
  }
  if (at == dest.dirfd && dest_dir_private) return true;
  return keep_only_the_copy(dest, earlier_copy, known, made);
}

void refuse_directory_again(const place& dest, bool into_itself, const char* earlier_copy,
                            const copy_root& root) {
  if (into_itself) {
    report_into_itself(root.top_source, root.top);
    return;
  }
  report_error(0, 0, "will not create hard link %s to directory %s",
               quote_name_in_slot(0, dest.shown), quote_name_in_slot(1, earlier_copy));
}

void note_made(copied_sources& copied, const place& dest, const struct stat& source_status) {
  if (source_status.st_nlink <= 1) return;
  struct stat made;
  if (fstatat(dest.dirfd, dest.name, &made, AT_SYMLINK_NOFOLLOW) == 0) copied.note_copy_made(made);
}
