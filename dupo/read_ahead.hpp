// Asking the system to read a directory's files ahead when their data is
// not in memory, so that a tree copied from a cold disk does not wait for
// one file after another.
#pragma once

#include <sys/types.h>

#include <vector>

#include "dupo/name_list.hpp"

// The file systems that cannot say whether a read would wait (tmpfs, among
// others): every directory on them would ask again for nothing. One per
// run, in its copy_run.
class read_ahead_record {
 public:
  [[nodiscard]] bool cannot_tell(dev_t device) const;
  void note_cannot_tell(dev_t device) { cannot_tell_.push_back(device); }

 private:
  std::vector<dev_t> cannot_tell_;
};

// When the first of the regular files in `names` (as the listing gave
// their types; the entries of the directory open as `dir_fd`, on file
// system `device`) cannot have its first byte read without waiting, asks
// for all of them to be read ahead at once. Only a hint: a name that cannot
// be opened as a regular file without following a link, or without
// waiting, is passed over; nothing is reported and nothing is read into the
// program. A file system that cannot tell whether a read would wait is
// asked once per run, as `record` remembers.
void read_ahead_if_cold(int dir_fd, dev_t device, const name_list& names,
                        read_ahead_record& record);
