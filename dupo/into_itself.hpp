// Whether a directory operand would be copied into itself: its destination
// is the source directory or lies below it. Decided by identity, walking up
// from the destination's directory through ".." by descriptor, so that no
// spelling of either name (".", "..", a link, a bind of a directory
// elsewhere) misleads it, and before anything is made.
#pragma once

#include "support/file_identity.hpp"

// Whether the directory open as `dir_fd` is the directory `source` or lies
// below it: it, its parent, and so on up to the root, compared with
// `source`. A ".." that cannot be opened or examined ends the walk with
// false; a copy that then meets what it made is still refused as it goes.
[[nodiscard]] bool lies_within(int dir_fd, const file_identity& source);

// Whether the directory `name` (relative to the working directory, links
// followed as typed) lies within `source`, as lies_within; false when it
// cannot be opened, which the copy itself then reports.
[[nodiscard]] bool named_dir_lies_within(const char* name, const file_identity& source);

// Reports "cannot copy a directory, %s, into itself, %s" for operand
// `source` and its destination `dest`.
void report_into_itself(const char* source, const char* dest);
