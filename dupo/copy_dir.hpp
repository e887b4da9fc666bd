// The directory branch of the copy: the destination directory made or
// opened, and the source directory opened and listed for the walk.
#pragma once

#include "dupo/node_state.hpp"
#include "dupo/settings.hpp"
#include "dupo/tree_walk.hpp"

enum class dir_outcome {
  entered,         // a level was pushed; the walk copies its entries
  fail_with_undo,  // reported; undo a backup and fail
};

// Copies directory `node.source` (settings.descend on) after its
// destination was probed; a source its probe opened (node.source_fd) is
// listed through that descriptor: a present destination is a directory whose
// probe is `node.dest_status`, an absent one is made for its owner. A
// source on the walk's chain is refused as a cycle; one on another device
// than its parent under same_device_only is pushed without its names, so
// that it gets its attributes and nothing below it is copied. Otherwise the
// level is pushed with the source's names, or with none and the level
// failed when it cannot be listed. Reports
// "cannot copy cyclic symbolic link %s", "cannot create directory %s",
// "cannot access %s", or an entry replaced after it was examined or made.
dir_outcome copy_directory(node_state& node, const copy_settings& settings, tree_walk& walk);
