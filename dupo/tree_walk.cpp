// The levels of the walk below a copied directory: their names, the full
// names shown for their entries, and the way back up.
#include "dupo/tree_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "dupo/reach_checks.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

// How many of the deepest levels keep their descriptors open (the
// operand's own level always does).
constexpr std::size_t kept_levels = 8;

// Whether an operand's name already ends where an entry's name can follow:
// empty, a separator, or a bare drive prefix.
bool ends_in_separator(const std::string& shown) {
  if (shown.empty()) return true;
  return ISSLASH(shown.back()) || (shown.size() == 2 && has_drive_prefix(shown.c_str()));
}

// The full name of entry `name` of the directory whose full name is the
// first `parent_length` bytes of `shown`. Only an operand's name follows the
// path rules; the name of an entry ends in whatever bytes it has.
void append_child(std::string& shown, std::size_t parent_length, bool operand, const char* name) {
  shown.resize(parent_length);
  if (!operand || !ends_in_separator(shown)) shown += '/';
  shown += name;
}

[[noreturn]] void report_moved(const std::string& name) {
  report_error(1, 0,
               "directory %s was moved while it was being copied: `..' is no longer the "
               "directory it was entered from; stopping",
               quote_name(name.c_str()));
  std::abort();  // report_error with a status does not return
}

}  // namespace

void tree_walk::start(const char* source, const char* dest, bool follow_below) {
  levels_.clear();
  source_shown_ = source;
  dest_shown_ = dest;
  follow_below_ = follow_below;
}

place tree_walk::child_source(const char* name) {
  const dir_level& level = levels_.back();
  append_child(source_shown_, level.source_shown_length, levels_.size() == 1, name);
  return place{level.source_fd.get(), name, source_shown_.c_str(), level.source.device,
               level.source.inode};
}

place tree_walk::child_dest(const char* name) {
  const dir_level& level = levels_.back();
  append_child(dest_shown_, level.dest_shown_length, levels_.size() == 1, name);
  return place{level.dest_fd.get(), name, dest_shown_.c_str(), level.dest.device, level.dest.inode};
}

bool tree_walk::on_chain(const struct stat& status) const {
  for (const dir_level& level : levels_) {
    if (same_identity(status, level.source)) return true;
  }
  return false;
}

bool tree_walk::made_on_chain(const struct stat& status) const {
  for (const dir_level& level : levels_) {
    if (level.plan.dest_absent && same_identity(status, level.dest)) return true;
  }
  return false;
}

void tree_walk::push(dir_level level) {
  levels_.push_back(std::move(level));
  if (levels_.size() <= kept_levels + 1) return;
  dir_level& closing = levels_[levels_.size() - 1 - kept_levels];
  closing.source_fd.reset();
  closing.dest_fd.reset();
}

int tree_walk::top_dest_fd() const { return levels_.empty() ? -1 : levels_.front().dest_fd.get(); }

int tree_walk::reopen_source_from_above(std::size_t index) const {
  std::size_t open = index;
  while (!levels_[open].source_fd.valid()) --open;
  int at = levels_[open].source_fd.get();
  unique_fd held;
  for (std::size_t next = open + 1; next <= index; ++next) {
    const dir_level& level = levels_[next];
    std::string component = source_shown_.substr(
        levels_[next - 1].source_shown_length,
        level.source_shown_length - levels_[next - 1].source_shown_length);
    if (!component.empty() && component.front() == '/') component.erase(0, 1);
    unique_fd fd(open_held_dir(at, component.c_str(), no_follow_open_flag(follow_below_)));
    struct stat status;
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !same_identity(status, level.source))
      return -1;
    held = std::move(fd);
    at = held.get();
  }
  return held.release();
}

void tree_walk::return_to(std::size_t parent_index) {
  dir_level& parent = levels_[parent_index];
  dir_level& child = levels_[parent_index + 1];
  struct side {
    unique_fd& parent_fd;
    const unique_fd& child_fd;
    file_identity parent;
    const std::string& shown;
    std::size_t child_length;
    bool source;
  };
  const side sides[] = {
      {parent.source_fd, child.source_fd, parent.source, source_shown_, child.source_shown_length,
       true},
      {parent.dest_fd, child.dest_fd, parent.dest, dest_shown_, child.dest_shown_length, false},
  };
  for (const side& s : sides) {
    if (s.parent_fd.valid()) continue;
    const std::string name = s.shown.substr(0, s.child_length);
    unique_fd up(open_held_dir(s.child_fd.get(), "..", O_NOFOLLOW));
    struct stat status;
    const bool opened = up.valid() && ::fstat(up.get(), &status) == 0;
    if (opened && same_identity(status, s.parent)) {
      s.parent_fd = std::move(up);
      continue;
    }
    // A source directory entered through a followed link has another "..":
    // the way down from the nearest level still open is taken again.
    if (s.source && follow_below_) {
      s.parent_fd.reset(reopen_source_from_above(parent_index));
      if (s.parent_fd.valid()) continue;
      report_moved(name);
    }
    if (!opened)
      report_error(1, errno, "cannot return to the directory above %s via `..'",
                   quote_name(name.c_str()));
    report_moved(name);
  }
}

int tree_walk::pop(const copy_settings& settings) {
  dir_level& child = levels_.back();
  if (levels_.size() >= 2) return_to(levels_.size() - 2);
  dest_shown_.resize(child.dest_shown_length);
  attribute_ends ends;
  ends.source_fd = child.source_fd.get();
  ends.dest.shown = dest_shown_.c_str();
  ends.dest_fd = child.dest_fd.get();
  child.plan.delayed_failure = child.entry_failed;
  const int result = give_attributes(ends, child.plan, settings);
  levels_.pop_back();
  return result;
}
