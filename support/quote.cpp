// Quoting file names for messages, in reusable slots.
#include "support/quote.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "support/xalloc.hpp"

namespace {

struct quote_slot {
  std::size_t size;
  char* buffer;
};

// Slot 0 starts on a fixed area so that the first messages allocate nothing.
char slot0_area[256];
quote_slot slot0 = {sizeof slot0_area, slot0_area};

// The vector only grows and its buffers are never released; these statics
// keep them reachable for the whole run.
quote_slot* slots = &slot0;
std::size_t slot_count = 1;

// Escape letter for the control characters with a mnemonic, or 0.
char mnemonic_of(unsigned char c) {
  switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\v': return 'v';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

// Printable in the C locale, whatever locale the tool selected.
bool printable_in_c_locale(unsigned char c) { return c >= 0x20 && c < 0x7F; }

void enlarge_slots(std::size_t count) {
  quote_slot* grown;
  if (slots == &slot0) {
    grown = static_cast<quote_slot*>(alloc_or_die(count * sizeof *grown));
    grown[0] = slot0;
  } else {
    grown = static_cast<quote_slot*>(realloc_or_die(slots, count * sizeof *grown));
  }
  for (std::size_t i = slot_count; i < count; ++i) grown[i] = {0, nullptr};
  slots = grown;
  slot_count = count;
}

}  // namespace

std::size_t quote_into_buffer(char* buffer, std::size_t size, const char* input,
                              const std::size_t* length, const quote_settings& settings) {
  std::size_t input_length = length != nullptr ? *length : std::strlen(input);
  std::size_t n = 0;
  // Everything is counted; only what fits is stored.
  auto put = [&](char c) {
    if (n < size) buffer[n] = c;
    ++n;
  };

  put('`');
  for (std::size_t i = 0; i < input_length; ++i) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == '\'') put('\\');
    if (char letter = mnemonic_of(c); letter != 0) {
      put('\\');
      put(letter);
    } else if (c == '\\') {
      put('\\');
      put('\\');
    } else if (!printable_in_c_locale(c)) {
      put('\\');
      put(static_cast<char>('0' + ((c >> 6) & 7)));
      put(static_cast<char>('0' + ((c >> 3) & 7)));
      put(static_cast<char>('0' + (c & 7)));
    } else {
      if (settings.escape_also.test(c)) put('\\');
      put(static_cast<char>(c));
    }
  }
  put('\'');

  if (n < size) buffer[n] = '\0';
  return n;
}

const char* quote_name(const char* name) { return quote_name_in_slot(0, name); }

const char* quote_name_in_slot(int slot, const char* name) {
  assert(slot >= 0);
  // Callers pass errno and a quoted name in one call, in either order of
  // evaluation, so growing a slot must not disturb it.
  const int saved_errno = errno;
  std::size_t index = static_cast<std::size_t>(slot);
  if (index >= slot_count) enlarge_slots(index + 1);

  static const quote_settings locale_style;
  quote_slot& entry = slots[index];
  std::size_t n = quote_into_buffer(entry.buffer, entry.size, name, nullptr, locale_style);
  if (n < entry.size) {
    errno = saved_errno;
    return entry.buffer;
  }

  // The fixed area of slot 0 is abandoned, not released.
  void* old_buffer = entry.buffer == slot0_area ? nullptr : entry.buffer;
  entry.size = n + 1;
  entry.buffer = static_cast<char*>(realloc_or_die(old_buffer, entry.size));
  quote_into_buffer(entry.buffer, entry.size, name, nullptr, locale_style);
  errno = saved_errno;
  return entry.buffer;
}
