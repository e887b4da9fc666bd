// Where erado asks before it acts: each function decides from the options
// and the entry whether a question is due, writes it to standard error
// ("TOOL: question NAME? ", the name quoted as shown from where the operand
// started) and reads the reply. True when the step goes ahead: no question
// was due, or the reply was yes.
#pragma once

#include "erado/entry.hpp"

// Before unlink_entry removes `entry`: "remove write-protected file NAME?"
// (or "directory") when the write-protection questions apply, it is not a
// symbolic link and the effective user may not write to it; otherwise,
// under `interactive`, "remove NAME?" (or "remove directory NAME?").
// REQUIRES: the file type is known.
bool agree_to_unlink(const entry_spec& entry, const removal_options& options);

// Before the walk enters directory `name`: "directory NAME is write
// protected; descend into it anyway?" or, under `interactive`, "descend
// into directory NAME?".
bool agree_to_descend(const char* name, const removal_options& options);

// Before the emptied directory `name` is removed, under `interactive` only:
// "remove directory NAME?", with " (might be nonempty)" when
// `entries_status` is not removal_ok.
bool agree_to_remove_emptied(const char* name, removal_status entries_status,
                             const removal_options& options);

// Before the first of `count` operands is removed, under ask_once only,
// when there are more than three or `recursive` is set: "remove COUNT
// arguments?", or "remove COUNT arguments recursively?" with `recursive`.
bool agree_to_remove_operands(int count, const removal_options& options);
