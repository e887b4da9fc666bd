// What the copy engine keeps for a whole run, from one file and one operand
// to the next: the walk below the operand being copied, that operand's
// names, the sources and directories it copied, what the data copy, the
// attribute step and the read-ahead learned of the file systems, and the
// numbers of the backups of each directory read. One per run, made by the
// driver and passed down to the steps that keep or read a part of it; a
// test makes a fresh one.
#pragma once

#include "dupo/backup_numbers.hpp"
#include "dupo/copy_data.hpp"
#include "dupo/dir_register.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/read_ahead.hpp"
#include "dupo/tree_walk.hpp"

struct copy_run {
  tree_walk walk;
  // The names of the operand being copied, for the into-itself message.
  const char* operand_source = nullptr;
  const char* operand_dest = nullptr;
  // Emptied after each operand: hard links are kept among its files only.
  copied_sources copied;
  dir_register dirs;        // the source directories it copied
  data_copy_memory data;    // the data buffer and the clone refusals
  attribute_refusals told;  // file systems that keep no extended attributes
  read_ahead_record hints;  // file systems that cannot tell a cold file
  backup_numbering backup_numbers;
};
