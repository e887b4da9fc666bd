// The path of the working directory relative to where an operand started,
// kept as a stack of components while the removal engine walks a tree, and
// the display names built from it for prompts, verbose lines and messages.
#pragma once

#include <cstddef>

#include "erado/growing_stack.hpp"

// One per run, in the run's removal_run; empty between operands. Not
// copied: its stacks are not.
class path_names {
 public:
  path_names() = default;
  ~path_names();

  // Records that the engine has just entered directory `name` (one
  // component, or a whole operand). REQUIRES: name is not empty.
  void push_component(const char* name);
  // Forgets the last directory entered, before the engine leaves it. Every
  // push is matched by one pop.
  void pop_component();

  // The path of the working directory, each component followed by '/',
  // followed by `name`: for "file" inside top/sub, "top/sub/file". Valid
  // until the next call. When the buffer cannot grow, the name is built in
  // a fixed 512-byte buffer instead, losing its front: a cut directory part
  // shows as "[...]" at the start, and the entry name's end always
  // survives.
  const char* display_name(const char* name);

  // display_name(name) quoted for a prompt, a verbose line or a message;
  // valid until the next request on quoting slot 0.
  const char* quoted_display_name(const char* name);

  // Current depth and byte size of the directory path (both 0 between
  // operands).
  [[nodiscard]] std::size_t depth() const;
  [[nodiscard]] std::size_t size() const { return dirs_.object_size(); }

  // Test seam: the reallocation routine behind the display buffer (null
  // restores realloc), so that unit tests can refuse it.
  void set_reallocator(void* (*reallocate)(void* block, std::size_t size));

 private:
  const char* fallback_display_name(const char* name, std::size_t name_len);

  growing_stack dirs_;
  growing_stack lengths_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  char fallback_[512] = {};
  void* (*reallocate_)(void*, std::size_t) = nullptr;
};
