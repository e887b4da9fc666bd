// The source directories one operand copied, kept compactly (a few dozen
// bytes each: the identity, and the name of the copy as the part after its
// parent's), so that a directory met again under another name is refused
// instead of copied twice. Emptied at the start of each operand.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "support/file_identity.hpp"

// One recorded directory; no_dir_record for none.
using dir_record = std::uint32_t;
constexpr dir_record no_dir_record = UINT32_MAX;

// One per run, in its copy_run.
class dir_register {
 public:
  // Forgets every record.
  void clear();

  // The record of source directory `source` when it was met before. Else
  // records it, into `recorded`, as copied to `dest_shown`: the name of the
  // copy of `parent` followed by the bytes of `dest_shown` after its first
  // `parent_length` (all of them when `parent` is no_dir_record); and
  // returns no_dir_record. Running out of memory ends the run.
  [[nodiscard]] dir_record meet_source_dir(const file_identity& source, dir_record parent,
                                           const char* dest_shown, std::size_t parent_length,
                                           dir_record& recorded);

  // The full name of the copy of `record`, valid until the next call.
  [[nodiscard]] const char* dir_copy_name(dir_record record);

 private:
  [[nodiscard]] file_identity identity_of_record(dir_record record) const;
  // The slot holding `identity`, or the empty slot where it goes.
  [[nodiscard]] std::size_t find_slot(const file_identity& identity) const;
  // Doubles the index, or makes the first, when one more record would fill
  // it past three quarters.
  void make_room();
  // A tree spans a handful of file systems; an index of two bytes holds
  // them all (more than that many is taken as running out of room).
  [[nodiscard]] std::uint16_t device_index(dev_t device);

  // Deques: growing never copies what is kept, so the register costs what
  // it holds and no more while it grows.
  std::deque<ino_t> inodes_;
  std::deque<std::uint16_t> devices_;  // indexes into device_numbers_
  std::deque<std::uint32_t> parents_;
  std::deque<std::uint32_t> tail_ends_;  // a record's tail ends here in `tails_`
  std::deque<char> tails_;               // and starts where the one before ends
  std::vector<dev_t> device_numbers_;
  std::vector<std::uint32_t> index_;  // record + 1 per slot, 0 for an empty slot
  std::string shown_;
};
