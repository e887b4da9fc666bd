// The platform seam for a POSIX host (Linux with glibc): '/' alone
// separates, no name has a drive prefix, and the tools run in the user's
// locale.
#include "platform/platform.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_fold.hpp"

bool is_path_separator(char c) { return c == '/'; }

std::size_t drive_prefix_length(const char*) { return 0; }

bool is_bare_drive(const char*) { return false; }

bool startup_folds_back_slashes() { return false; }

bool host_has_drives() { return false; }

void select_host_locale() { std::setlocale(LC_ALL, ""); }

bool charset_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

int current_drive() { return 0; }

int change_to_drive_of(const char*) {
  errno = EINVAL;
  return -1;
}

int return_to_drive(int) { return 0; }

int open_root_of(const char*, int flags) { return open("/", flags); }

int root_directory_status(struct stat* status) { return stat("/", status); }

int canonicalise_path(const char* name, char* out, std::size_t out_size) {
  std::string result;
  if (name[0] != '/') {
    char cwd[platform_path_max];
    if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
    // Already absolute and folded.
    if (std::strcmp(cwd, "/") != 0) result = cwd;
  }
  fold_components(result, name);
  return store_canonical(result, 0, out, out_size);
}
