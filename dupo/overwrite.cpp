// The check made before a source is copied onto an existing destination:
// whether that would destroy the source, or nothing is left to do.
#include "dupo/overwrite.hpp"

#include <sys/stat.h>

#include <optional>

#include "support/file_identity.hpp"

namespace {

[[nodiscard]] overwrite_verdict verdict(bool safe) {
  return safe ? overwrite_verdict::safe : overwrite_verdict::unsafe;
}

// The two entries themselves, not what links among them lead to.
struct entries {
  struct stat source;
  struct stat dest;
  bool same;  // one file
};

// Fills `found` with the entries behind the probes. A verdict when that
// already decides.
std::optional<overwrite_verdict> probe_entries(const place& source,
                                               const struct stat& source_status, const place& dest,
                                               const struct stat& dest_status,
                                               const copy_settings& settings, bool follow,
                                               entries& found) {
  found.same = same_identity(source_status, dest_status);
  if (!follow) {
    if (S_ISLNK(source_status.st_mode) && S_ISLNK(dest_status.st_mode))
      return verdict(!same_place(source, dest));
    found.source = source_status;
    found.dest = dest_status;
    return std::nullopt;
  }
  if (!found.same) return overwrite_verdict::safe;
  if (status_at(source, false, &found.source) != 0 || status_at(dest, false, &found.dest) != 0)
    return overwrite_verdict::safe;
  found.same = same_identity(found.source, found.dest);
  if (S_ISLNK(found.source.st_mode) && S_ISLNK(found.dest.st_mode) && settings.remove_before_open)
    return overwrite_verdict::safe;
  return std::nullopt;
}

// What the entries decide: a destination renamed or removed first leaves
// the source alone; two names of one non-link are one file.
std::optional<overwrite_verdict> judge_entries(const place& source, const place& dest,
                                               const entries& found,
                                               const copy_settings& settings) {
  // The destination is renamed away before anything is written.
  if (settings.backup_type != backup_none) return verdict(!found.same || !same_place(source, dest));
  if (settings.remove_before_open) {
    if (S_ISLNK(found.dest.st_mode)) return overwrite_verdict::safe;
    if (found.same && !same_place(source, dest)) return overwrite_verdict::safe;
  }
  if (!S_ISLNK(found.source.st_mode) && !S_ISLNK(found.dest.st_mode)) {
    if (!found.same) return overwrite_verdict::safe;
    if (settings.make_hard_links) return overwrite_verdict::nothing_to_do;
  }
  return std::nullopt;
}

// What the files the entries' links lead to decide.
[[nodiscard]] overwrite_verdict judge_targets(const place& source, const place& dest,
                                              const entries& found, const copy_settings& settings) {
  struct stat source_final = found.source;
  struct stat dest_final = found.dest;
  if (S_ISLNK(found.source.st_mode) && status_at(source, true, &source_final) != 0)
    return overwrite_verdict::safe;
  if (S_ISLNK(found.dest.st_mode) && status_at(dest, true, &dest_final) != 0)
    return overwrite_verdict::safe;
  if (!same_identity(source_final, dest_final)) return overwrite_verdict::safe;
  if (settings.make_hard_links) return overwrite_verdict::nothing_to_do;
  return overwrite_verdict::unsafe;
}

}  // namespace

overwrite_verdict overwrite_is_safe(const place& source, const struct stat& source_status,
                                    const place& dest, const struct stat& dest_status,
                                    const copy_settings& settings, bool follow) {
  if (same_identity(source_status, dest_status) && settings.make_hard_links)
    return overwrite_verdict::nothing_to_do;
  entries found{};
  if (const auto decided = probe_entries(source, source_status, dest, dest_status, settings, follow,
                                         found))
    return *decided;
  if (const auto decided = judge_entries(source, dest, found, settings)) return *decided;
  if (follow) return overwrite_verdict::unsafe;
  return judge_targets(source, dest, found, settings);
}
