// A directory's names read into one block, with their listed types.
#include "dupo/name_list.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/basename.hpp"
#include "support/xalloc.hpp"

namespace {

// What one read asks for: as much as a directory stream's own buffer, so a
// level costs no more reads than a stream would.
constexpr std::size_t read_size = 32 * 1024;

}  // namespace

void name_list::freer::operator()(char* block) const { std::free(block); }

bool name_list::read(int fd) {
  // One buffer for every read of the run: a level's block holds only what
  // it keeps.
  alignas(8) static char records[read_size];
  char* block = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  for (;;) {
    const ssize_t got = ::getdents64(fd, records, sizeof records);
    if (got <= 0) {
      if (got < 0) {
        const int error = errno;
        std::free(block);
        block_.reset();
        size_ = next_ = 0;
        errno = error;
        return false;
      }
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* record = reinterpret_cast<const dirent64*>(records + at);
      at += record->d_reclen;
      if (is_dot_or_dot_dot(record->d_name)) continue;
      const std::size_t length = std::strlen(record->d_name) + 1;
      if (size + length + 1 > capacity) {
        capacity = capacity == 0 ? 1024 : capacity;
        while (size + length + 1 > capacity) capacity *= 2;
        block = static_cast<char*>(realloc_or_die(block, capacity));
      }
      block[size] = static_cast<char>(record->d_type);
      std::memcpy(block + size + 1, record->d_name, length);
      size += length + 1;
    }
  }
  // What was read is all the level keeps.
  if (size != 0 && size < capacity) block = static_cast<char*>(realloc_or_die(block, size));
  block_.reset(block);
  size_ = size;
  next_ = 0;
  return true;
}

bool name_list::peek(std::size_t& at, entry& found) const {
  if (at >= size_) return false;
  found.type = static_cast<unsigned char>(block_.get()[at]);
  found.name = block_.get() + at + 1;
  at += std::strlen(found.name) + 2;
  return true;
}

const char* name_list::next() {
  entry found{};
  if (!peek(next_, found)) return nullptr;
  last_type_ = found.type;
  return found.name;
}
