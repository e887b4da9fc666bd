// Allocation that never returns empty-handed: running out of memory ends
// the run with "memory exhausted" and status 1. Loading this module also
// installs a new-handler, so a failed operator new ends the run the same way.
#pragma once

#include <cstddef>

[[noreturn]] void out_of_memory();

[[nodiscard]] void* alloc_or_die(std::size_t size);
// A null block means a plain allocation.
[[nodiscard]] void* realloc_or_die(void* block, std::size_t size);
[[nodiscard]] char* strdup_or_die(const char* text);
