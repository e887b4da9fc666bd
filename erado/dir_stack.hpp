// The path of the working directory relative to where an operand started,
// kept as a stack of components while the removal engine walks a tree, and
// the display names built from it for prompts, verbose lines and messages.
// Also the growing byte stack that holds these paths and the engine's saved
// entry names.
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

// Creates the directory stacks empty; called once before the first operand.
void init_path_stacks();
// Frees them and the display buffer; called after the last operand.
void free_path_stacks();

// Records that the engine has just entered directory `name` (one component,
// or a whole operand). REQUIRES: name is not empty.
void push_path_component(const char* name);
// Forgets the last directory entered, before the engine leaves it. Every
// push is matched by one pop.
void pop_path_component();

// The path of the working directory, each component followed by '/',
// followed by `name`: for "file" inside top/sub, "top/sub/file". Valid until
// the next call. When the buffer cannot grow, the name is built in a fixed
// 512-byte buffer instead, losing its front: a cut directory part shows as
// "[...]" at the start, and the entry name's end always survives.
const char* display_name(const char* name);

// Current depth and byte size of the directory path (both 0 between
// operands).
std::size_t path_depth();
std::size_t path_size();

// Test seam: the reallocation routine behind the display buffer (null
// restores realloc), so that unit tests can refuse it.
void set_display_reallocator(void* (*reallocate)(void* block, std::size_t size));
