// The check made before a source is copied onto an existing destination:
// whether that would destroy the source, or nothing is left to do.
#include "dupo/overwrite.hpp"

#include <sys/stat.h>

namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

overwrite_verdict verdict(bool safe) {
  return safe ? overwrite_verdict::safe : overwrite_verdict::unsafe;
}

}  // namespace

overwrite_verdict overwrite_is_safe(const place& source, const struct stat& source_status,
                                    const place& dest, const struct stat& dest_status,
                                    const copy_settings& settings, bool follows) {
  bool same = same_inode(source_status, dest_status);
  if (same && settings.make_hard_links) return overwrite_verdict::nothing_to_do;

  struct stat source_link;
  struct stat dest_link;
  if (!follows) {
    if (S_ISLNK(source_status.st_mode) && S_ISLNK(dest_status.st_mode))
      return verdict(!same_place(source, dest));
    source_link = source_status;
    dest_link = dest_status;
  } else {
    if (!same) return overwrite_verdict::safe;
    if (status_at(source, false, &source_link) != 0 || status_at(dest, false, &dest_link) != 0)
      return overwrite_verdict::safe;
    same = same_inode(source_link, dest_link);
    if (S_ISLNK(source_link.st_mode) && S_ISLNK(dest_link.st_mode) && settings.remove_before_open)
      return overwrite_verdict::safe;
  }

  // The destination is renamed away before anything is written.
  if (settings.backup_type != backup_none) return verdict(!same || !same_place(source, dest));

  if (settings.remove_before_open) {
    if (S_ISLNK(dest_link.st_mode)) return overwrite_verdict::safe;
    if (same && !same_place(source, dest)) return overwrite_verdict::safe;
  }

  if (!S_ISLNK(source_link.st_mode) && !S_ISLNK(dest_link.st_mode)) {
    if (!same_inode(source_link, dest_link)) return overwrite_verdict::safe;
    if (settings.make_hard_links) return overwrite_verdict::nothing_to_do;
  }

  if (follows) return overwrite_verdict::unsafe;

  struct stat source_final = source_link;
  struct stat dest_final = dest_link;
  if (S_ISLNK(source_link.st_mode) && status_at(source, true, &source_final) != 0)
    return overwrite_verdict::safe;
  if (S_ISLNK(dest_link.st_mode) && status_at(dest, true, &dest_final) != 0)
    return overwrite_verdict::safe;
  if (!same_inode(source_final, dest_final)) return overwrite_verdict::safe;
  if (settings.make_hard_links) return overwrite_verdict::nothing_to_do;
  return overwrite_verdict::unsafe;
}
