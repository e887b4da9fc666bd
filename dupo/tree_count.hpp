// How many files a tree holds, found by listing its directories alone,
// without a status call: the total of the --progress line for a tree.
#pragma once

// Counts the files below directory `name` of `dirfd` (a link there is
// followed only with `follow_operand`): every entry listed as a regular
// file or with no type recorded, and, with `links_are_files` (links
// followed below the operand), every one listed as a symbolic link. It
// enters every entry listed as a directory, never through a link, down to
// a depth of count_depth_limit; what cannot be opened or read counts as
// far as it was read. 0 when `name` cannot be opened.
unsigned long long count_tree_files(int dirfd, const char* name, bool follow_operand,
                                    bool links_are_files);

// Deeper directories are not counted: each level holds a descriptor.
inline constexpr int count_depth_limit = 128;
