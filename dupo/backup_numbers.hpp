// The numbered backups of one directory, read once and kept up to date as
// the run makes backups, so that finding the next number for a file costs
// a few look-ups instead of a scan of a large directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dupo/backup_kind.hpp"
#include "dupo/backup_place.hpp"
#include "support/file_identity.hpp"

// Answers what a scan of the entries added would find: for every base, the
// highest backup_number_of(base, entry, length of base) over the entries
// at least as long as the base. Each entry is kept under every leading part
// at which that walk may stop and still read a number, so a question looks
// only at the parts of the base it asks about.
class backup_number_index {
 public:
  // An entry that is there already, or not there, is left as it is.
  void add(std::string_view entry);
  void remove(std::string_view entry);
  [[nodiscard]] int highest(std::string_view base) const;

 private:
  // What follows one leading part of an entry.
  struct tail {
    unsigned char next;  // its first character, case folded
    int number;          // the number it reads as (above 0)
    std::size_t length;  // of the whole entry
  };
  // Calls `keep(leading part length, number)` for every leading part of
  // `entry` at which the walk may stop and read a number above 0.
  template <typename keeper>
  static void for_each_stop(std::string_view entry, keeper keep);

  std::unordered_map<std::string, std::vector<tail>> tails_;  // by folded leading part
  std::unordered_set<std::string> entries_;                   // those that gave tails
};

// The indexes of the directories a run has read, one per directory. One
// per run, made by the driver and kept by the engine's run.
class backup_numbering {
 public:
  // The index of the directory with this identity, and whether it was made
  // just now (empty, to be filled by the caller's scan).
  backup_number_index& index_of(const file_identity& directory, bool& fresh);

  // The index of that directory when there is one, else null.
  [[nodiscard]] backup_number_index* known_index(const file_identity& directory);

  // Drops the index of that directory, so that the next question reads the
  // directory again.
  void forget(const file_identity& directory);

  // Whether there is an index of any directory at all.
  [[nodiscard]] bool any() const { return !by_directory_.empty(); }

  // The highest backup number of `at.file` among the entries of the
  // directory that holds it, reading each directory once; 0 when that
  // directory cannot be examined or read to its end (nothing is kept of it
  // then).
  [[nodiscard]] int known_highest(const backup_place& at);

  // Brings the index of the directory that holds `at.file` up to date with
  // whether that name is there now.
  void refresh(const backup_place& at);

 private:
  std::map<std::pair<dev_t, ino_t>, backup_number_index> by_directory_;
};

// The numbering's record of a directory read earlier in the run, brought
// up to date at the end of one file's copy with the names the copy may
// have made or taken away: its destination, and its backup (which a
// failure renames back). Later numbers then come out as a new scan would
// give them. The names are as make_backup_name_at takes them, or, with
// AT_FDCWD, as make_backup_name does. The name is copied: the caller's
// may live in storage that moves before the copy ends (the walk's list of
// names grows when a directory is entered).
class backup_index_refresh {
 public:
  backup_index_refresh(backup_numbering& numbering, int directory_fd, const char* name,
                       const std::string& backup_name, backup_type kind)
      : numbering_(numbering),
        directory_fd_(directory_fd),
        name_(kind == backup_none ? "" : name),
        backup_name_(backup_name),
        kind_(kind) {}
  backup_index_refresh(const backup_index_refresh&) = delete;
  backup_index_refresh& operator=(const backup_index_refresh&) = delete;
  ~backup_index_refresh();

 private:
  backup_numbering& numbering_;
  int directory_fd_;
  std::string name_;
  const std::string& backup_name_;  // empty while no backup is made
  backup_type kind_;
};
