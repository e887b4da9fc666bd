// A directory's entries with the types its file system records for them,
// read by its descriptor alone, without looking at any entry.
#pragma once

// The type an entry is listed with.
enum class listed_type {
  directory,
  regular,
  symbolic_link,
  other,    // a fifo, a socket, a device
  unknown,  // the file system does not say
};

// Calls `each(context, name, type)` for every entry of the directory open
// as `fd`, from its current offset to its end, but "." and "..". Returns
// 0, or -1 with errno set when a read fails (the entries before it were
// handed out).
int list_typed_entries(int fd, void (*each)(void* context, const char* name, listed_type type),
                       void* context);
