// The rule for following a destination link named whole.
#include "dupo/typed_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_identity.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"

namespace {

bool rule_lets_follow(const struct stat& link, const struct stat& directory) {
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  return link.st_uid == ::geteuid() || link.st_uid == directory.st_uid ||
         (directory.st_mode & shared) != shared;
}

constexpr int most_links = 40;

enum class walk_end { reached, refused, stopped };

// Walks `path` from `dir` (from the root for an absolute path) through
// every component, or every one but the last unless `whole`, following a
// link only where the rule lets it be and walking its target the same way.
// A component that cannot be reached stops the walk: the calls that use
// the name report it. `top` counts the components of `path` walked.
walk_end walk(unique_fd& dir, const std::string& path, bool whole, int& links, std::size_t& top) {
  if (!path.empty() && path.front() == '/')
    dir.reset(::open("/", search_only_open_flag | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> components;
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) components.emplace_back(path, at, end - at);
    at = end + 1;
  }
  if (!whole && !components.empty()) components.pop_back();
  for (top = 0; top < components.size(); ++top) {
    const char* component = components[top].c_str();
    struct stat entry;
    struct stat directory;
    if (!dir.valid() || ::fstatat(dir.get(), component, &entry, AT_SYMLINK_NOFOLLOW) != 0)
      return walk_end::stopped;
    if (S_ISLNK(entry.st_mode)) {
      if (::fstat(dir.get(), &directory) != 0) return walk_end::stopped;
      if (!rule_lets_follow(entry, directory)) return walk_end::refused;
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t length = ::readlinkat(dir.get(), component, target.data(), PATH_MAX);
      if (length <= 0 || ++links > most_links) return walk_end::stopped;
      std::size_t inner = 0;
      const walk_end end = walk(dir, std::string(target.data(), static_cast<std::size_t>(length)),
                                true, links, inner);
      if (end != walk_end::reached) return end;
      continue;
    }
    if (!S_ISDIR(entry.st_mode)) return walk_end::stopped;
    dir.reset(::openat(dir.get(), component,
                       search_only_open_flag | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return walk_end::reached;
}

}  // namespace

bool refused_on_the_way(const char* name) {
  unique_fd start(::open(".", search_only_open_flag | O_DIRECTORY | O_CLOEXEC));
  int links = 0;
  std::size_t top = 0;
  const std::string path = without_trailing_slashes(name);
  // A final slash follows the last link too, where the kernel may refuse
  // it before lstat can tell.
  const bool slashed = path.size() != std::strlen(name);
  if (walk(start, path, slashed, links, top) != walk_end::refused) return false;
  // The name as far as the refused link.
  std::size_t end = 0;
  for (std::size_t walked = 0; walked <= top; ++walked) {
    const std::size_t at = path.find_first_not_of('/', end);
    if (at == std::string::npos) break;
    end = std::min(path.find('/', at), path.size());
  }
  report_refused_link(end == path.size() ? name : path.substr(0, end).c_str());
  return true;
}

typed_link examine_typed_link(const char* name, struct stat& status) {
  if (::lstat(name, &status) != 0) return typed_link::failed;
  const std::string stripped = without_trailing_slashes(name);
  // A name ending in a slash follows a final link even for lstat.
  const bool slashed = stripped.size() != std::strlen(name);
  if (!slashed && !S_ISLNK(status.st_mode)) return typed_link::not_a_link;
  // The link and the directory that holds it, seen together.
  unique_fd directory(::open(parent_of_name(stripped.c_str()).c_str(),
                             search_only_open_flag | O_DIRECTORY | O_CLOEXEC));
  struct stat directory_status;
  struct stat entry;
  if (!directory.valid() || ::fstat(directory.get(), &directory_status) != 0 ||
      ::fstatat(directory.get(), base_of_name(stripped.c_str()), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return typed_link::failed;
  if (!S_ISLNK(entry.st_mode)) {
    // What the slashed name reached must be that entry itself.
    if (slashed && !same_identity(entry, status)) {
      errno = EAGAIN;
      return typed_link::failed;
    }
    if (!slashed) status = entry;
    return typed_link::not_a_link;
  }
  status = entry;
  return rule_lets_follow(entry, directory_status) ? typed_link::may_follow : typed_link::refused;
}

void report_refused_link(const char* name) {
  report_error(0, 0,
               "not following symbolic link %s in a shared directory: it belongs to another user",
               quote_name(name));
}
