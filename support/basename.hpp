// Path-name routines under the host's rules (platform/platform.hpp): on a
// POSIX host only '/' separates and no name has a drive prefix; on DOS both
// '/' and '\' separate and a name whose second character is ':' (first not
// NUL) begins with a drive prefix. None of these consults the file system.
// Where the two hosts differ, the examples show both.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.hpp"

// Whether `c` separates components on this host.
inline bool ISSLASH(char c) { return is_path_separator(c); }

// True when `name` begins with a drive prefix such as "C:" (never on a host
// without drives).
bool has_drive_prefix(const char* name);

// True when `name` is exactly "." or "..", as a directory lists them.
//   . => true    .. => true    ... => false    ./ => false    "" => false
bool is_dot_or_dot_dot(const char* name);

// The last component of `name`, as a position inside it.
//   a/b => b     / => /     /// => /    "" => ""    /a => a
//   C:a    => POSIX: C:a       DOS: a
//   C:/x\y => POSIX: x\y       DOS: y
//   C:/    => POSIX: ""  (ends in '/', outside the contract)    DOS: /
//   C:     => POSIX: C:        DOS: ""
// REQUIRES: `name` does not end in a separator unless it is made only of
// separators (after any drive prefix).
const char* base_of_name(const char* name);

// The directory part of `name`.
//   a/b => a    a/b/ => a    a//b => a    /a => /     //a => /
//   a => .      a/ => .      / => /
//   a\b  => POSIX: .      DOS: a
//   C:a  => POSIX: .      DOS: C:.      C:/a => POSIX: C:   DOS: C:/
//   C:   => POSIX: .      DOS: C:.      C:/  => POSIX: .    DOS: C:.
std::string parent_of_name(const char* name);

// Removes trailing '/' in place, never the first character after a drive
// prefix; a trailing '\' stays (where it separates, start-up has already
// made it '/').
//   a// => a    / => /    /// => /    C:a/ => C:a    C: => C:
//   C:/ => POSIX: C:    DOS: C:/
void drop_trailing_slashes(char* name);

// A copy of `name` with its trailing '/' removed, as drop_trailing_slashes.
std::string without_trailing_slashes(const char* name);

// `dir` and `name` joined with one separator at the seam; a drive prefix of
// `name` is dropped. With dir null, a copy of `name`. When `base_start` is
// given it receives the offset in the result where `name` begins (at its
// leading separator, if any).
//   (a, b) => a/b    (a/, b) => a/b    (a, /b) => a/b   (a/, /b) => a/b
//   ("", b) => b     (null, b) => b    (C:/, b) => C:/b
//   (a\, b)  => POSIX: a\/b    DOS: a\b
//   (C:, b)  => POSIX: C:/b    DOS: C:b
//   (a, C:b) => POSIX: a/C:b   DOS: a/b
std::string join_path(const char* dir, const char* name, std::size_t* base_start = nullptr);
