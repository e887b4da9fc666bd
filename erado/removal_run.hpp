// What one run of the removal engine keeps from one entry to the next: the
// options, the path entered (from which every message names an entry), the
// one open directory listing, the saved names of listed entries and the
// device of the operand being removed. One per process, made by the driver
// and passed to every step of the engine; a test makes a fresh one.
#pragma once

#include <sys/types.h>

#include "erado/dir_stack.hpp"
#include "erado/entry.hpp"
#include "erado/growing_stack.hpp"
#include "support/dir_stream.hpp"

struct removal_run {
  explicit removal_run(const removal_options& run_options) : options(run_options) {}

  const removal_options& options;
  path_names path;
  // That of the deepest level that is reading (erado/listing.hpp).
  dir_stream listing;
  // Saved copies of entry names; the names a level still needs stay here
  // until an ancestor level cuts the store back below them.
  growing_stack name_store;
  // The device of the directory operand being removed: under
  // one_file_system no directory of its tree on another device is entered.
  dev_t operand_device = 0;
};
