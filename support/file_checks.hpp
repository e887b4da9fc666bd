// Status and access checks on names, with the tools' link rules, and the
// mode bits a file's permissions are made of.
#pragma once

#include <sys/stat.h>

// Set-user-ID, set-group-ID, sticky and the nine permission bits (octal
// 7777): every bit of a mode but its file type.
constexpr mode_t all_mode_bits = S_ISUID | S_ISGID | S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO;

// lstat, except that the empty name fails with ENOENT without a system call,
// and a symbolic link named with a trailing '/' yields the status of what it
// leads to. Returns 0, or -1 with errno set.
[[nodiscard]] int link_status(const char* name, struct stat* status);

// True when `a` and `b` name the same entry: their directory parts are the
// same directory (device and inode, links followed) and their last
// components are equal byte for byte. A directory part that cannot be
// examined ends the run with status 1, naming it unquoted.
[[nodiscard]] bool same_entry(const char* a, const char* b);

// access(2) for the effective user and group IDs: 0 when `mode` is allowed,
// non-zero otherwise.
[[nodiscard]] int effective_access(const char* name, int mode);

// effective_access for `name` relative to the directory open as `dirfd`.
[[nodiscard]] int effective_access_at(int dirfd, const char* name, int mode);
