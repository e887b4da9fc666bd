// The platform seam for a POSIX host (Linux with glibc).
#include "platform/platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <stdio_ext.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

// Answers questions about the host through system calls and the C library, and keeps a few
// process-wide settings in plain variables. Path handling consults none of those settings.
// Canonicalisation is text work: canonicalise_path starts from an empty prefix or the working
// directory, fold_components appends to it, and the result is copied out only once its size is
// known to fit.
std::uint16_t stat_features = 0;

const int search_only_open_flag = O_PATH;

const int empty_name_at_flag = AT_EMPTY_PATH;

void path_of_descriptor(int fd, char (&out)[descriptor_path_max]) {
  // The fixed text takes 14 bytes and an int at most 11 more, so with the terminator 26 of the 32
  // bytes are enough.
  std::snprintf(out, sizeof out, "/proc/self/fd/%d", fd);
}

bool charset_is_utf8() {
  // The answer follows LC_CTYPE; until the program selects a locale with setlocale it runs in the
  // C locale and gets false.
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::size_t terminal_columns(int fd) {
  winsize size{};
  return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

namespace {

open_mode current_open_mode = open_mode::text;
bool zero_emulated = false;
bool full_emulated = false;
bool hidden_listed = false;

// Appends `name`'s components to `out` (which holds an absolute prefix
// without a trailing '/', possibly empty for the root), folding ".", ".." and
// runs of separators.
void fold_components(std::string& out, const char* name) {
  const char* p = name;
  while (*p != '\0') {
    while (*p == '/' || *p == '\\') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '/' && *p != '\\') ++p;
    std::size_t len = static_cast<std::size_t>(p - start);
    if (len == 0 || (len == 1 && start[0] == '.')) continue;
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      // With out at "/a/b" the last slash is at 2, which leaves "/a". With out empty no slash is
      // found and it stays empty, so ".." cannot climb above the root.
      std::size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    out += '/';
    out.append(start, len);
  }
}

}  // namespace

void set_default_open_mode(open_mode mode) { current_open_mode = mode; }
open_mode default_open_mode() { return current_open_mode; }

void set_stream_binary(std::FILE*) {}

bool enable_device_emulation(const char* device) {
  // The assignment is also the return value; nothing here switches the setting off again.
  if (std::strcmp(device, "/dev/zero") == 0) return zero_emulated = true;
  if (std::strcmp(device, "/dev/full") == 0) return full_emulated = true;
  return false;
}

bool device_emulation_enabled(const char* device) {
  if (std::strcmp(device, "/dev/zero") == 0) return zero_emulated;
  if (std::strcmp(device, "/dev/full") == 0) return full_emulated;
  return false;
}

bool host_has_drives() { return false; }

std::size_t stream_pending_bytes(std::FILE* stream) { return __fpending(stream); }

int canonicalise_path(const char* name, char* out, std::size_t out_size) {
  std::string result;
  if (name[0] != '/' && name[0] != '\\') {
    char cwd[platform_path_max];
    if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
    // Already absolute and folded; a back-slash in it is part of a name.
    if (std::strcmp(cwd, "/") != 0) result = cwd;
  }
  fold_components(result, name);
  if (result.empty()) result.push_back('/');
  // The extra byte is the terminator, which the copy below includes.
  if (result.size() + 1 > out_size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

void set_list_hidden_entries(bool on) { hidden_listed = on; }
bool list_hidden_entries() { return hidden_listed; }
