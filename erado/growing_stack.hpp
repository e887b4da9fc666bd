// A stack of bytes that grows and shrinks at its top, for the removal
// engine's directory path and its saved entry names.
#pragma once

#include <cstddef>

// A stack of bytes that grows and shrinks at its top. Bytes are appended to
// the object being built; finishing it gives it an address that stays valid
// until the stack is cut back to it or below. Running out of memory writes
// "memory exhausted" (no tool-name prefix) to standard error and ends the
// process with status 1.
class growing_stack {
 public:
  growing_stack() = default;
  growing_stack(const growing_stack&) = delete;
  growing_stack& operator=(const growing_stack&) = delete;
  ~growing_stack() { release(); }

  void append(const void* bytes, std::size_t count);
  void append_byte(char byte) { append(&byte, 1); }
  // The object being built: its first byte and its size. The address may
  // change with the next append.
  char* object_base() const { return base_; }
  std::size_t object_size() const { return static_cast<std::size_t>(next_ - base_); }
  // REQUIRES: count <= object_size().
  void shrink(std::size_t count);
  // Stores the object being built and answers its stable address.
  char* finish();
  // Releases `object` (a finished object's address) and everything stored
  // or built above it.
  void cut_back(char* object);
  // Frees everything.
  void release();

 private:
  struct chunk;
  chunk* current_ = nullptr;
  char* base_ = nullptr;   // start of the object being built
  char* next_ = nullptr;   // first free byte
  char* limit_ = nullptr;  // end of the current chunk
};
