// The growing byte stack: chunks kept in a chain, newest first.
#include "erado/growing_stack.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

struct growing_stack::chunk {
  chunk* previous;
  char* limit;
  // The bytes follow the header.
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr std::size_t minimum_chunk_bytes = 4000;

[[noreturn]] void stack_exhausted() {
  std::fputs("memory exhausted\n", stderr);
  std::exit(1);
}

}  // namespace

void growing_stack::append(const void* bytes, std::size_t count) {
  if (count > static_cast<std::size_t>(limit_ - next_)) {
    std::size_t size = object_size();
    if (count > SIZE_MAX / 4 - size) stack_exhausted();
    std::size_t room = std::max(minimum_chunk_bytes, 2 * (size + count));
    auto* fresh = static_cast<chunk*>(std::malloc(sizeof(chunk) + room));
    if (fresh == nullptr) stack_exhausted();
    fresh->limit = fresh->data() + room;
    if (size != 0) std::memcpy(fresh->data(), base_, size);
    // A chunk that held nothing but the object being built is no longer needed.
    if (current_ != nullptr && base_ == current_->data()) {
      fresh->previous = current_->previous;
      std::free(current_);
    } else {
      fresh->previous = current_;
    }
    current_ = fresh;
    base_ = fresh->data();
    next_ = base_ + size;
    limit_ = fresh->limit;
  }
  if (count != 0) std::memcpy(next_, bytes, count);
  next_ += count;
}

void growing_stack::shrink(std::size_t count) {
  assert(count <= object_size() && "count <= object_size ()");
  next_ -= count;
}

char* growing_stack::finish() {
  char* object = base_;
  base_ = next_;
  return object;
}

void growing_stack::cut_back(char* object) {
  // The chunks are separate allocations, so only std::less orders their
  // addresses with one another.
  std::less<const char*> before;
  while (current_ != nullptr &&
         (before(object, current_->data()) || before(current_->limit, object))) {
    chunk* previous = current_->previous;
    std::free(current_);
    current_ = previous;
  }
  assert(current_ != nullptr && "object lies in the stack");
  base_ = next_ = object;
  limit_ = current_->limit;
}

void growing_stack::release() {
  while (current_ != nullptr) {
    chunk* previous = current_->previous;
    std::free(current_);
    current_ = previous;
  }
  base_ = next_ = limit_ = nullptr;
}
