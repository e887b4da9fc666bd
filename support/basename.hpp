// Path-name routines. Both '/' and '\' separate components, and a name whose
// second character is ':' (first not NUL) begins with a drive prefix. None
// of these consults the file system.
#pragma once

#include <cstddef>
#include <string>

constexpr bool ISSLASH(char c) { return c == '/' || c == '\\'; }

// True when `name` begins with a two-character drive prefix such as "C:".
bool has_drive_prefix(const char* name);

// True when `name` is exactly "." or "..", as a directory lists them.
//   . => true    .. => true    ... => false    ./ => false    "" => false
bool is_dot_or_dot_dot(const char* name);

// The last component of `name`, as a position inside it.
//   a/b => b     C:a => a       / => /      C:/ => /
//   /a  => a     C:/x\y => y    /// => /    C: => ""    "" => ""
// REQUIRES: `name` does not end in a separator unless it is made only of
// separators (after any drive prefix).
const char* base_of_name(const char* name);

// The directory part of `name`.
//   a/b => a    a/b/ => a    a//b => a    /a => /     //a => /
//   a => .      a/ => .      / => /       a\b => a
//   C:a => C:.  C:/a => C:/  C:a/b => C:a C: => C:.   C:/ => C:.
std::string parent_of_name(const char* name);

// Removes trailing '/' in place, never the first character after a drive
// prefix; a trailing '\' stays.
//   a// => a    / => /    /// => /    C:/ => C:/    C:a/ => C:a    C: => C:
void drop_trailing_slashes(char* name);

// `dir` and `name` joined with one separator at the seam; a drive prefix of
// `name` is dropped. With dir null, a copy of `name`. When `base_start` is
// given it receives the offset in the result where `name` begins (at its
// leading separator, if any).
//   (a, b) => a/b    (a/, b) => a/b    (a, /b) => a/b   (a/, /b) => a/b
//   (a\, b) => a\b   ("", b) => b      (C:, b) => C:b   (C:/, b) => C:/b
//   (a, C:b) => a/b  (null, b) => b
std::string join_path(const char* dir, const char* name, std::size_t* base_start = nullptr);
