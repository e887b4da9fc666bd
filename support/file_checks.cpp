// Status and access checks on names.
#include "support/file_checks.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"

int link_status(const char* name, struct stat* status) {
  if (name[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int result = lstat(name, status);
  if (result != 0 || !S_ISLNK(status->st_mode)) return result;

  // A trailing '/' asks for what the link leads to; "l/." names exactly that.
  std::size_t length = std::strlen(name);
  if (name[length - 1] != '/') return result;
  std::string through_link = std::string(name) + ".";
  return lstat(through_link.c_str(), status);
}

bool same_entry(const char* a, const char* b) {
  std::string parent_a = parent_of_name(a);
  std::string parent_b = parent_of_name(b);

  struct stat status_a;
  struct stat status_b;
  if (stat(parent_a.c_str(), &status_a) != 0)
    report_error(1, errno, "%s", escape_name(parent_a.c_str()));
  if (stat(parent_b.c_str(), &status_b) != 0)
    report_error(1, errno, "%s", escape_name(parent_b.c_str()));

  return same_identity(status_a, status_b) && std::strcmp(base_of_name(a), base_of_name(b)) == 0;
}

namespace {

// The IDs cannot change during a run; read them once.
bool ids_differ() {
  static const bool differ = getuid() != geteuid() || getgid() != getegid();
  return differ;
}

}  // namespace

int effective_access(const char* name, int mode) {
  if (!ids_differ()) return access(name, mode);
  // access() tests the real IDs; the tools' prompts concern what the
  // effective IDs may do.
  return faccessat(AT_FDCWD, name, mode, AT_EACCESS);
}

int effective_access_at(int dirfd, const char* name, int mode) {
  return faccessat(dirfd, name, mode, ids_differ() ? AT_EACCESS : 0);
}
