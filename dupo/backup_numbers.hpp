// The numbered backups of one directory, read once and kept up to date as
// the run makes backups, so that finding the next number for a file costs
// a few look-ups instead of a scan of a large directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Answers what highest_backup_number would find among the entries added:
// for every base, the highest backup_number_of(base, entry, length of
// base) over the entries at least as long as the base. Each entry is kept
// under every leading part at which that walk may stop and still read a
// number, so a question looks only at the parts of the base it asks about.
class backup_number_index {
 public:
  // An entry that is there already, or not there, is left as it is.
  void add(std::string_view entry);
  void remove(std::string_view entry);
  int highest(std::string_view base) const;

  // Whether there is an index of any directory at all.
  static bool any();

 private:
  // What follows one leading part of an entry.
  struct tail {
    unsigned char next;   // its first character, case folded
    int number;           // the number it reads as (above 0)
    std::size_t length;   // of the whole entry
  };
  // Calls `keep(leading part length, number)` for every leading part of
  // `entry` at which the walk may stop and read a number above 0.
  template <typename keeper>
  static void for_each_stop(std::string_view entry, keeper keep);

  std::unordered_map<std::string, std::vector<tail>> tails_;  // by folded leading part
  std::unordered_set<std::string> entries_;                   // those that gave tails
};

// The index of the directory with this identity, and whether it was made
// just now (empty, to be filled by the caller's scan).
backup_number_index& backup_index_of(dev_t device, ino_t inode, bool& fresh);

// The index of that directory when there is one, else null.
backup_number_index* known_backup_index(dev_t device, ino_t inode);

// Drops the index of that directory, so that the next question reads the
// directory again.
void forget_backup_index(dev_t device, ino_t inode);
