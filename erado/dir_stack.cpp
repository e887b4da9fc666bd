// The removal walk's directory path and the display names built from it.
#include "erado/dir_stack.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "erado/growing_stack.hpp"
#include "support/quote.hpp"

namespace {

void* plain_reallocate(void* block, std::size_t size) { return std::realloc(block, size); }

// Places the `count` bytes at the end of the `size`-byte area, or only their
// last `size` bytes when they do not fit. Answers the room left in front;
// `cut` tells whether bytes were dropped.
std::size_t fit_right_aligned(char* area, std::size_t size, const char* bytes, std::size_t count,
                              bool* cut) {
  *cut = count > size;
  if (*cut) {
    std::memcpy(area, bytes + (count - size), size);
    return 0;
  }
  // memcpy requires valid pointers even for zero bytes, so an empty path skips it.
  if (count != 0) std::memcpy(area + (size - count), bytes, count);
  return size - count;
}

}  // namespace

const char* path_names::fallback_display_name(const char* name, std::size_t name_len) {
  bool cut;
  std::size_t room = fit_right_aligned(fallback_, sizeof fallback_, name, name_len + 1, &cut);
  std::size_t n = dirs_.object_size();
  bool dirs_cut;
  std::size_t room_left = fit_right_aligned(fallback_, room, dirs_.object_base(), n, &dirs_cut);
  if (dirs_cut) {
    std::memcpy(fallback_, "[...]", 5);
    return fallback_;
  }
  return fallback_ + room_left;
}

path_names::~path_names() {
  // The run is over: the display buffer is not needed any more.
  std::free(buffer_);
}

void path_names::push_component(const char* name) {
  std::size_t len = std::strlen(name);
  dirs_.append(name, len);
  dirs_.append_byte('/');
  std::size_t word = len + 1;
  lengths_.append(&word, sizeof word);
}

void path_names::pop_component() {
  std::size_t n_lengths = lengths_.object_size() / sizeof(std::size_t);
  assert(n_lengths > 0 && "n_lengths > 0");
  std::size_t top_len;
  std::memcpy(&top_len, lengths_.object_base() + (n_lengths - 1) * sizeof top_len, sizeof top_len);
  assert(top_len >= 2 && "top_len >= 2");
  assert(dirs_.object_size() >= top_len && "dir_stack size >= top_len");
  dirs_.shrink(top_len);
  assert(lengths_.object_size() >= sizeof(std::size_t) && "len_stack size >= one word");
  lengths_.shrink(sizeof(std::size_t));
}

const char* path_names::display_name(const char* name) {
  std::size_t n = dirs_.object_size();
  std::size_t len = std::strlen(name);
  std::size_t n_bytes_needed = n + len + 1;
  if (capacity_ < n_bytes_needed) {
    void* grown = (reallocate_ != nullptr ? reallocate_ : plain_reallocate)(buffer_,
                                                                            n_bytes_needed);
    if (grown == nullptr) return fallback_display_name(name, len);
    buffer_ = static_cast<char*>(grown);
    capacity_ = n_bytes_needed;
  }
  if (n != 0) std::memcpy(buffer_, dirs_.object_base(), n);
  std::memcpy(buffer_ + n, name, len + 1);
  assert(std::strlen(buffer_) + 1 == n_bytes_needed && "strlen (buffer) + 1 == n_bytes_needed");
  return buffer_;
}

const char* path_names::quoted_display_name(const char* name) {
  return quote_name(display_name(name));
}

std::size_t path_names::depth() const { return lengths_.object_size() / sizeof(std::size_t); }

void path_names::set_reallocator(void* (*reallocate)(void*, std::size_t)) {
  reallocate_ = reallocate;
}
