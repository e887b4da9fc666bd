// Allocation that ends the run with "memory exhausted".
#include "support/xalloc.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "support/error.hpp"

namespace {

// Installed while the program loads, so that a failed operator new (in the
// standard containers too) ends the run like every other allocation failure
// and std::bad_alloc never escapes.
struct new_handler_installer {
  new_handler_installer() {
    std::set_new_handler([] { out_of_memory(); });
  }
} const installer;

}  // namespace

void out_of_memory() {
  report_error(1, 0, "%s", "memory exhausted");
  // report_error exits for a non-zero status; this only satisfies noreturn.
  std::exit(1);
}

void* alloc_or_die(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr && size != 0) out_of_memory();
  // malloc(0) may legally return null; callers expect a usable pointer.
  if (block == nullptr) block = std::malloc(1);
  if (block == nullptr) out_of_memory();
  return block;
}

void* realloc_or_die(void* block, std::size_t size) {
  if (size == 0) size = 1;  // realloc(p, 0) may free p and return null
  void* result = std::realloc(block, size);
  if (result == nullptr) out_of_memory();
  return result;
}

char* strdup_or_die(const char* text) {
  std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(alloc_or_die(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}
