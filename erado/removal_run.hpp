// What one run of the removal engine keeps from one entry to the next: the
// options, the path entered (from which every message names an entry) and
// the identities of the directories entered, the innermost directory
// listing, the saved names of listed entries and the device of the operand
// being removed. One per process, made by the driver and passed to every
// step of the engine; a test makes a fresh one.
#pragma once

#include <sys/types.h>

#include <vector>

#include "erado/dir_stack.hpp"
#include "erado/entry.hpp"
#include "erado/growing_stack.hpp"
#include "support/file_identity.hpp"

class level_listing;
struct table_tuning;

struct removal_run {
  explicit removal_run(const removal_options& run_options) : options(run_options) {}

  const removal_options& options;
  path_names path;
  // The identities of the directories entered, innermost last: the way
  // back out of one is confirmed against the one before it.
  std::vector<file_identity> entered;
  // The listing of the level being emptied (erado/listing.hpp), which links
  // to the one above it.
  level_listing* innermost = nullptr;
  // Saved copies of entry names; the names a level still needs stay here
  // until an ancestor level cuts the store back below them.
  growing_stack name_store;
  // The device of the directory operand being removed: under
  // one_file_system no directory of its tree on another device is entered.
  dev_t operand_device = 0;
  // The tuning of the levels' skip sets; null for the default one. A test
  // seam: a test gives one whose allocator refuses.
  const table_tuning* skip_tuning = nullptr;
};
