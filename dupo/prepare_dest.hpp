// Preparing a destination that may exist before a source is copied onto
// it: probed, checked against the source, asked about, backed up or moved
// out of the way.
#pragma once

#include <sys/stat.h>

#include "dupo/node_state.hpp"
#include "dupo/settings.hpp"

enum class step_result { go_on, skip, fail };

// Whether the source's bytes are copied into a regular file.
bool copied_as_data(const struct stat& source, const copy_settings& settings);

// Probes `node.dest` into `node.dest_status` and readies it for the copy of
// the probed source: a destination not found is absent (a dangling link
// named whole, for a data copy, is refused or, with -f, moved aside); a
// present one must not be the source nor clash with its kind, may be kept
// by --update or by the user's answer, and is backed up, moved aside or
// left to be written into or merged. Under -n whatever stands there but a
// directory, a dangling link included, is skipped at once. Sets `node.dest_absent` when nothing
// stands at the name any more, and `node.moved` for what stands aside.
// Returns go_on, skip (the destination stands for the copy) or fail after
// reporting.
step_result prepare_destination(node_state& node, const copy_settings& settings);
