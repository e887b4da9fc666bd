// Counting a tree's files from its listings alone.
#include "dupo/tree_count.hpp"

#include <fcntl.h>

#include <string>
#include <vector>

#include "platform/dir_types.hpp"
#include "support/unique_fd.hpp"

namespace {

// What one directory's listing gives.
struct listed {
  explicit listed(bool links) : links_are_files(links) {}
  bool links_are_files;
  unsigned long long files = 0;
  std::vector<std::string> directories;
};

void note_entry(void* context, const char* name, listed_type type) {
  auto& found = *static_cast<listed*>(context);
  switch (type) {
    case listed_type::directory: found.directories.emplace_back(name); break;
    case listed_type::regular:
    case listed_type::unknown: ++found.files; break;
    case listed_type::symbolic_link: found.files += found.links_are_files ? 1 : 0; break;
    case listed_type::other: break;
  }
}

// Only a listing is read here, so no check of what was opened: at worst a
// figure on the line is off.
int open_listed(int dirfd, const char* name, bool follow) {
  return ::openat(dirfd, name,
                  O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

unsigned long long count_below(int fd, bool links_are_files, int depth) {
  listed found(links_are_files);
  (void)list_typed_entries(fd, note_entry, &found);
  unsigned long long files = found.files;
  if (depth + 1 >= count_depth_limit) return files;
  for (const std::string& directory : found.directories) {
    const unique_fd below(open_listed(fd, directory.c_str(), false));
    if (below.valid()) files += count_below(below.get(), links_are_files, depth + 1);
  }
  return files;
}

}  // namespace

unsigned long long count_tree_files(int dirfd, const char* name, bool follow_operand,
                                    bool links_are_files) {
  const unique_fd top(open_listed(dirfd, name, follow_operand));
  return top.valid() ? count_below(top.get(), links_are_files, 0) : 0;
}
