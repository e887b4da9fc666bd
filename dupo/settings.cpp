// The copy settings' defaults, their consistency check and the helpers the
// engine reads them through.
#include "dupo/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstddef>

#include "support/file_checks.hpp"

#define VALID_BACKUP_TYPE(type)                                                     \
  ((type) == backup_none || (type) == backup_simple || (type) == backup_existing || \
   (type) == backup_numbered)
#define VALID_SPARSE_MODE(mode) \
  ((mode) == sparse_never || (mode) == sparse_auto || (mode) == sparse_always)

void init_copy_settings(copy_settings& settings) {
  settings = copy_settings{};
  settings.effective_uid = geteuid();
  // From here on the modes handed to creating calls are used unchanged;
  // keep_mask does the masking instead.
  settings.keep_mask = static_cast<mode_t>(~umask(0)) & all_mode_bits;
}

bool valid_options(const copy_settings& settings) {
  const copy_settings* co = &settings;
  // The assertion texts are part of the program's messages.
  // clang-format off
  assert (co != NULL);
  assert (VALID_BACKUP_TYPE (co->backup_type));
  assert (VALID_SPARSE_MODE (co->sparse_mode));
  // clang-format on
  return VALID_BACKUP_TYPE(co->backup_type) && VALID_SPARSE_MODE(co->sparse_mode);
}

mode_t target_mode(const copy_settings& settings, mode_t source_mode) {
  return settings.keep_permissions ? source_mode : source_mode & settings.keep_mask;
}

bool creation_is_narrowed(const copy_settings& settings) {
  // An ACL to come may shut out users the mode lets in.
  return settings.keep_ownership || settings.keep_permissions || settings.keep_extended_attributes;
}

mode_t creation_mode(const copy_settings& settings, mode_t source_mode) {
  const mode_t mode = target_mode(settings, source_mode);
  return creation_is_narrowed(settings) ? mode & S_IRWXU : mode;
}

bool ownership_refusal_ignored(int error, const copy_settings& settings) {
  return (error == EPERM || error == EINVAL) && settings.effective_uid != 0;
}

bool follows_operand_links(const copy_settings& settings) {
  return settings.probe_status != link_status;
}

bool follows_links_below(const copy_settings& settings) {
  return settings.link_follow == follow_all;
}

bool links_to_earlier_copy(const copy_settings& settings, const struct stat& source) {
  const bool no_link_followed = settings.link_follow == follow_none;
  if (S_ISDIR(source.st_mode)) return no_link_followed;
  switch (settings.hard_links) {
    case hard_links_kept: return true;
    case hard_links_dropped: return false;
    case hard_links_by_follow: break;
  }
  return no_link_followed;
}
