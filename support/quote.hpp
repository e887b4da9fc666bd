// Quoting of file names inside messages: `name' with back-slash escapes,
// in reusable per-slot buffers.
#pragma once

#include <bitset>
#include <cstddef>

enum class quoting_style { locale };

struct quote_settings {
  quoting_style style = quoting_style::locale;
  std::bitset<256> escape_also;  // extra bytes to precede by a back-slash
};

// Quotes `input` (its first `length` bytes, or up to its NUL when `length`
// is null) into `buffer`, writing at most `size` bytes. Returns the full
// length of the quoted text without terminator; a terminator is added when
// that length is less than `size`, so size 0 only measures.
//   it's => `it\'s'
//   ""   => `'
//   a\b  => `a\\b'
//   "\x01" => `\001'
std::size_t quote_into_buffer(char* buffer, std::size_t size, const char* input,
                              const std::size_t* length, const quote_settings& settings);

// `name` quoted in slot 0; valid until the next request on slot 0.
const char* quote_name(const char* name);

// `name` quoted in `slot`; valid until the next request on that slot. A
// message naming two files quotes the first in slot 0, the second in slot 1.
// Keeps errno, even when a slot grows, so a call may take errno and quoted
// names as arguments in any order of evaluation.
const char* quote_name_in_slot(int slot, const char* name);
