// Typed directory listings on Linux: getdents64(2), whose records carry
// each entry's d_type.
#include "platform/dir_types.hpp"

#include <dirent.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

listed_type type_of(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR: return listed_type::directory;
    case DT_REG: return listed_type::regular;
    case DT_LNK: return listed_type::symbolic_link;
    case DT_UNKNOWN: return listed_type::unknown;
    default: return listed_type::other;
  }
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

int list_typed_entries(int fd, void (*each)(void* context, const char* name, listed_type type),
                       void* context) {
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      dirent64 entry_head;
      // Records are packed; their fields are read without assuming alignment.
      std::memcpy(&entry_head, buffer + at, offsetof(dirent64, d_name));
      const char* name = buffer + at + offsetof(dirent64, d_name);
      if (!is_dot_or_dot_dot(name)) each(context, name, type_of(entry_head.d_type));
      at += entry_head.d_reclen;
    }
  }
}
