// Folding path components under the host's separators.
#include "platform/path_fold.hpp"

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

// Appends to `out`, whose first `floor` characters are a prefix that ".." cannot remove.
void fold_components(std::string& out, const char* name, std::size_t floor) {
  const char* p = name;
  while (*p != '\0') {
    while (is_path_separator(*p)) ++p;
    const char* start = p;
    while (*p != '\0' && !is_path_separator(*p)) ++p;
    std::size_t len = static_cast<std::size_t>(p - start);
    // A trailing separator leaves an empty last component, dropped here.
    if (len == 0 || (len == 1 && start[0] == '.')) continue;
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      // With floor 2, "c:/a" is cut to "c:", and another ".." leaves "c:" as it is.
      std::size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      continue;
    }
    out += '/';
    out.append(start, len);
  }
}

int store_canonical(std::string& result, std::size_t floor, char* out, std::size_t out_size) {
  // Nothing beyond the prefix means the root: "" becomes "/", "c:" becomes "c:/".
  if (result.size() == floor) result.push_back('/');
  // The extra byte is the terminating NUL.
  if (result.size() + 1 > out_size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}
