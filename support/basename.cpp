// The path-name routines, under the separator and drive rules of the host.
#include "support/basename.hpp"

#include <cstring>

bool has_drive_prefix(const char* name) { return drive_prefix_length(name) != 0; }

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

namespace {

const char* after_drive_prefix(const char* name) { return name + drive_prefix_length(name); }

// Position of the last separator of name[0, end), or -1.
std::ptrdiff_t last_separator_before(const char* name, std::ptrdiff_t end) {
  for (std::ptrdiff_t i = end - 1; i >= 0; --i)
    if (ISSLASH(name[i])) return i;
  return -1;
}

}  // namespace

const char* base_of_name(const char* name) {
  const char* s = after_drive_prefix(name);
  const char* base = s;
  bool all_slashes = true;
  const char* p = s;
  for (; *p != '\0'; ++p) {
    if (ISSLASH(*p))
      base = p + 1;
    else
      all_slashes = false;
  }
  // A name made only of separators yields its last one.
  if (*base == '\0' && ISSLASH(*s) && all_slashes) --base;
  return base;
}

std::string parent_of_name(const char* name) {
  std::ptrdiff_t length = static_cast<std::ptrdiff_t>(std::strlen(name));
  std::ptrdiff_t p = last_separator_before(name, length);

  if (p > 0 && p == length - 1) {
    // The name ends in a run of separators: the parent is what precedes it.
    std::ptrdiff_t run_start = p;
    while (run_start > 0 && ISSLASH(name[run_start - 1])) --run_start;
    p = run_start == 0 ? 0 : last_separator_before(name, run_start);
  }

  const std::size_t drive = drive_prefix_length(name);
  if (p < 0) return std::string(name, drive) + ".";

  std::ptrdiff_t floor = static_cast<std::ptrdiff_t>(drive);
  while (p > floor && ISSLASH(name[p])) --p;
  return std::string(name, static_cast<std::size_t>(p + 1));
}

void drop_trailing_slashes(char* name) {
  char* s = name + drive_prefix_length(name);
  std::size_t length = std::strlen(s);
  while (length > 1 && s[length - 1] == '/') s[--length] = '\0';
}

std::string without_trailing_slashes(const char* name) {
  std::string copy(name);
  drop_trailing_slashes(copy.data());
  copy.resize(std::strlen(copy.c_str()));
  return copy;
}

std::string join_path(const char* dir, const char* name, std::size_t* base_start) {
  if (dir == nullptr) {
    if (base_start != nullptr) *base_start = 0;
    return name;
  }
  name = after_drive_prefix(name);

  std::size_t dir_length = std::strlen(dir);
  std::string result;
  result.reserve(dir_length + std::strlen(name) + 1);
  result = dir;

  bool bare_drive = has_drive_prefix(dir) && dir_length <= drive_prefix_length(dir);
  if (dir_length != 0 && !bare_drive) {
    bool dir_ends_in_separator = ISSLASH(dir[dir_length - 1]);
    bool name_starts_with_separator = ISSLASH(name[0]);
    if (dir_ends_in_separator && name_starts_with_separator)
      result.pop_back();  // the separator of `name` takes its place
    else if (!dir_ends_in_separator && !name_starts_with_separator)
      result += '/';
  }
  if (base_start != nullptr) *base_start = result.size();
  result += name;
  return result;
}
