// Reading a fuzzer's byte string as a sequence of small values and texts,
// and stopping on a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct fuzz_input {
  const std::uint8_t* data;
  std::size_t size;

  bool empty() const { return size == 0; }

  // The next byte, or 0 when the input is used up.
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }

  // Bytes up to the next `end` (dropped) or the end of the input.
  std::string text(char end = '\0') {
    std::string taken;
    while (size > 0) {
      char c = static_cast<char>(byte());
      if (c == end) break;
      taken += c;
    }
    return taken;
  }
};

// A broken property: say which, and stop so that libFuzzer keeps the input.
inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}
