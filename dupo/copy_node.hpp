// The per-file routine of the copy engine, re-entered for every entry below
// a copied directory.
#pragma once

#include <sys/types.h>

#include "dupo/copy.hpp"

// One directory being copied, linked to its parent's; lives as long as the
// copy_node call of its directory.
struct ancestor_link {
  const ancestor_link* next;
  ino_t inode_number;
  dev_t device_number;
};

// Copies one name. `parent_device` is the device of the parent source
// directory (0 for an operand); `chain` the directories being copied above.
// Returns 0 on success, 1 on failure (reported).
int copy_node(const char* source, const char* dest, bool dest_absent, dev_t parent_device,
              const ancestor_link* chain, const copy_settings& settings);
