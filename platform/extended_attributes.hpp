// A file's extended attributes (name => bytes) through a descriptor the
// caller holds, and the names under which this host keeps a file's POSIX
// access control lists. A descriptor held by path alone (opened with
// search_only_open_flag, as a symbolic link or an unreadable directory is)
// takes these calls too: they reach the very file it is open on, never
// what a link names.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The longest attribute list and the longest value the host keeps.
constexpr std::size_t attribute_list_max = 65536;
constexpr std::size_t attribute_value_max = 65536;

// The attributes that hold the access ACL of a file and the default ACL of
// a directory; null where the host keeps ACLs otherwise (or not at all).
extern const char* const access_acl_attribute;
extern const char* const default_acl_attribute;

// Whether giving attribute `name` takes privilege (the trusted and
// security namespaces); an unprivileged refusal of those is no failure.
bool attribute_needs_privilege(const char* name);

// The attribute names of `fd`'s file into `list` (room for `size` bytes),
// each ended by a NUL. Returns the bytes used, or with `size` 0 the bytes
// needed; -1 with errno set (ERANGE when `list` is too small, ENOTSUP when
// the file system keeps no attributes).
[[nodiscard]] ssize_t list_attributes(int fd, char* list, std::size_t size);

// The value of attribute `name` into `value`. Returns its length (with
// `size` 0, the length needed), or -1 with errno set (ENODATA when the
// file has no such attribute, ERANGE when `value` is too small).
[[nodiscard]] ssize_t read_attribute(int fd, const char* name, void* value, std::size_t size);

// Gives `fd`'s file attribute `name`, replacing any value it had. 0, or -1
// with errno set.
[[nodiscard]] int write_attribute(int fd, const char* name, const void* value, std::size_t size);

// Takes attribute `name` away; 0, or -1 with errno set (ENODATA when there
// was none).
[[nodiscard]] int remove_attribute(int fd, const char* name);
