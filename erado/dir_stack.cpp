// The removal walk's directory path and the display names built from it.
#include "erado/dir_stack.hpp"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "erado/growing_stack.hpp"
#include "support/quote.hpp"

namespace {

// The two stacks move in step: dir_stack holds the path bytes with no NUL at the end, len_stack
// one size_t per push that counts the component and its slash. After "top" and "sub" they hold
// "top/sub/" and 4, 4.
growing_stack dir_stack;
growing_stack len_stack;

char* display_buffer = nullptr;
std::size_t display_capacity = 0;
char fallback_display_buffer[512];

void* plain_reallocate(void* block, std::size_t size) { return std::realloc(block, size); }

void* (*display_reallocate)(void*, std::size_t) = plain_reallocate;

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

// Builds the name from the right: first the entry name with its NUL, then the directory path in
// the room left before it. For "file" under "top/" the name takes the last 5 of 512 bytes, leaving
// 507, and the path starts at offset 503.
const char* fallback_display_name(const char* name, std::size_t name_len) {
  bool cut;
  std::size_t room = fit_right_aligned(fallback_display_buffer, sizeof fallback_display_buffer,
                                       name, name_len + 1, &cut);
  std::size_t n = dir_stack.object_size();
  bool dirs_cut;
  std::size_t room_left = fit_right_aligned(fallback_display_buffer, room, dir_stack.object_base(),
                                            n, &dirs_cut);
  if (dirs_cut) {
    // The marker overwrites the first five bytes kept. When the name alone filled the buffer,
    // those bytes belong to the name; with no directories pushed nothing counts as cut there, so
    // no marker appears.
    std::memcpy(fallback_display_buffer, "[...]", 5);
    return fallback_display_buffer;
  }
  return fallback_display_buffer + room_left;
}

}  // namespace

void init_path_stacks() {
  dir_stack.release();
  len_stack.release();
}

void free_path_stacks() {
  dir_stack.release();
  len_stack.release();
  // The run is over: the display buffer is not needed any more.
  std::free(display_buffer);
  // Pointer and capacity are reset together, so a later display_name asks for a new block instead
  // of writing to the freed one.
  display_buffer = nullptr;
  display_capacity = 0;
}

void push_path_component(const char* name) {
  std::size_t len = std::strlen(name);
  dir_stack.append(name, len);
  dir_stack.append_byte('/');
  std::size_t word = len + 1;
  len_stack.append(&word, sizeof word);
}

void pop_path_component() {
  std::size_t n_lengths = len_stack.object_size() / sizeof(std::size_t);
  assert(n_lengths > 0 && "n_lengths > 0");
  std::size_t top_len;
  // The lengths are stored as raw bytes, so the last one is copied out rather than read through a
  // cast pointer.
  std::memcpy(&top_len, len_stack.object_base() + (n_lengths - 1) * sizeof top_len, sizeof top_len);
  // One byte of name plus the slash is the least a push may record; an empty component would fail
  // here.
  assert(top_len >= 2 && "top_len >= 2");
  assert(dir_stack.object_size() >= top_len && "dir_stack size >= top_len");
  dir_stack.shrink(top_len);
  assert(len_stack.object_size() >= sizeof(std::size_t) && "len_stack size >= one word");
  len_stack.shrink(sizeof(std::size_t));
}

const char* display_name(const char* name) {
  std::size_t n = dir_stack.object_size();
  std::size_t len = std::strlen(name);
  std::size_t n_bytes_needed = n + len + 1;
  if (display_capacity < n_bytes_needed) {
    void* grown = display_reallocate(display_buffer, n_bytes_needed);
    // A refused realloc leaves the old block allocated, so display_buffer and its capacity stay as
    // they were and still serve shorter names.
    if (grown == nullptr) return fallback_display_name(name, len);
    display_buffer = static_cast<char*>(grown);
    display_capacity = n_bytes_needed;
  }
  if (n != 0) std::memcpy(display_buffer, dir_stack.object_base(), n);
  std::memcpy(display_buffer + n, name, len + 1);
  // Fails if the path bytes contain a NUL, which would end the shown name early.
  assert(std::strlen(display_buffer) + 1 == n_bytes_needed &&
         "strlen (buffer) + 1 == n_bytes_needed");
  return display_buffer;
}

const char* quoted_display_name(const char* name) { return quote_name(display_name(name)); }

std::size_t path_depth() { return len_stack.object_size() / sizeof(std::size_t); }

std::size_t path_size() { return dir_stack.object_size(); }

void set_display_reallocator(void* (*reallocate)(void*, std::size_t)) {
  // Blocks from the replacement must suit std::realloc and std::free, since the buffer outlives a
  // switch back and is freed with std::free.
  display_reallocate = reallocate != nullptr ? reallocate : plain_reallocate;
}
