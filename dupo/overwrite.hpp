// Whether copying a source onto a destination that exists would destroy
// the source, or has nothing left to do.
#pragma once

#include <sys/stat.h>

#include "dupo/place.hpp"

enum class overwrite_verdict {
  safe,           // go on with the copy
  unsafe,         // "are the same file": refused
  nothing_to_do,  // already one file, and a hard link was asked for
};

// `source_status` and `dest_status` are the probes' (the destination's
// taken without following a link below an operand); `follow` tells
// whether the source probe followed links.
[[nodiscard]] overwrite_verdict overwrite_is_safe(const place& source,
                                                  const struct stat& source_status,
                                                  const place& dest, const struct stat& dest_status,
                                                  const copy_settings& settings, bool follow);
