// Refusing the root directory as a recursive operand.
#include "erado/root_guard.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "erado/dir_stack.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"

namespace {

// Refuses operand `name`, after a diagnostic, when `named` is the root
// directory's identity, or when the root cannot be examined.
bool refuse_if_root(const file_identity& named, const char* name, path_names& path) {
  struct stat root;
  if (root_directory_status(&root) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot remove %s: cannot examine the root directory",
                 path.quoted_display_name(name));
    return true;
  }
  if (!same_identity(root, named)) return false;
  report_error(0, 0, "refusing to remove %s: it is the root directory",
               path.quoted_display_name(name));
  return true;
}

}  // namespace

bool refuse_root_operand(const entry_spec& entry, path_names& path) {
  file_identity named = identity_of(entry);
  if (!S_ISDIR(entry.mode)) {
    struct stat followed;
    if (!S_ISLNK(entry.mode) || stat(entry.name, &followed) != 0) return false;
    named = identity_of(followed);
  }
  return refuse_if_root(named, entry.name, path);
}
