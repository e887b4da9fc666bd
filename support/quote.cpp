// Quoting and escaping file names for messages, in reusable slots.
#include "support/quote.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/platform.hpp"
#include "support/xalloc.hpp"

namespace {

struct quote_slot {
  std::size_t size;
  char* buffer;
};

// Slot 0 starts on a fixed area so that the first messages allocate nothing.
char slot0_area[256];
quote_slot slot0 = {sizeof slot0_area, slot0_area};

// The slot array only grows and its buffers are never freed; these statics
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

// The length of the well-formed UTF-8 character of several bytes that
// `text` starts with, or 0.
std::size_t utf8_sequence_length(const unsigned char* text, std::size_t remaining) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing beyond U+10FFFF
  }
  if (length == 0 || remaining < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (text[k] < 0x80 || text[k] > 0xbf) return 0;
  return length;
}

// Whether the locale selected for character types prints the character of
// `length` bytes at `text`.
bool printable_in_locale(const char* text, std::size_t length) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  return std::mbrtowc(&wide, text, length, &state) == length && std::iswprint(wide) != 0;
}

}  // namespace

name_unit next_name_unit(const char* text, std::size_t remaining, bool utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char c = bytes[0];
  if (c < 0x20 || c == 0x7f) return {1, true};
  if (c < 0x80) return {1, false};
  if (c == 0xc2 && remaining >= 2 && bytes[1] >= 0x80 && bytes[1] <= 0x9f) return {2, true};
  if (utf8) {
    if (const std::size_t length = utf8_sequence_length(bytes, remaining); length > 0)
      return {length, !printable_in_locale(text, length)};
  }
  return {1, c <= 0x9f};
}

name_unit next_name_unit(const char* text, std::size_t remaining) {
  return next_name_unit(text, remaining, charset_is_utf8());
}

namespace {

// Stores what fits of the text and counts all of it.
class bounded_output {
 public:
  bounded_output(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}
  void put(char c) {
    if (n_ < size_) buffer_[n_] = c;
    ++n_;
  }
  // A byte as a back-slash escape: its letter, or three octal digits.
  void put_escaped(unsigned char c) {
    put('\\');
    if (char letter = mnemonic_of(c); letter != 0) {
      put(letter);
      return;
    }
    put(static_cast<char>('0' + ((c >> 6) & 7)));
    put(static_cast<char>('0' + ((c >> 3) & 7)));
    put(static_cast<char>('0' + (c & 7)));
  }
  // The bytes of `unit` at `text`: escaped when it is a control, else as
  // they are.
  void put_unit(const char* text, const name_unit& unit) {
    for (std::size_t k = 0; k < unit.length; ++k) {
      if (unit.control)
        put_escaped(static_cast<unsigned char>(text[k]));
      else
        put(text[k]);
    }
  }
  std::size_t finish() {
    if (n_ < size_) buffer_[n_] = '\0';
    return n_;
  }

 private:
  char* buffer_;
  std::size_t size_;
  std::size_t n_ = 0;
};

}  // namespace

std::size_t quote_into_buffer(char* buffer, std::size_t size, const char* input,
                              const std::size_t* length, const quote_settings& settings) {
  const std::size_t input_length = length != nullptr ? *length : std::strlen(input);
  bounded_output out(buffer, size);
  const bool utf8 = charset_is_utf8();
  out.put('`');
  for (std::size_t i = 0; i < input_length; ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == '\'') out.put('\\');
    // A control is escaped; a printable character of several bytes in the
    // locale's charset is shown as it is.
    if (const name_unit unit = next_name_unit(input + i, input_length - i, utf8);
        unit.control || unit.length > 1) {
      out.put_unit(input + i, unit);
      i += unit.length - 1;
    } else if (c == '\\') {
      out.put('\\');
      out.put('\\');
    } else if (!printable_in_c_locale(c)) {
      out.put_escaped(c);
    } else {
      if (settings.escape_also.test(c)) out.put('\\');
      out.put(static_cast<char>(c));
    }
  }
  out.put('\'');
  return out.finish();
}

std::size_t escape_into_buffer(char* buffer, std::size_t size, const char* input,
                               const std::size_t* length) {
  const std::size_t input_length = length != nullptr ? *length : std::strlen(input);
  bounded_output out(buffer, size);
  const bool utf8 = charset_is_utf8();
  for (std::size_t i = 0; i < input_length;) {
    const name_unit unit = next_name_unit(input + i, input_length - i, utf8);
    out.put_unit(input + i, unit);
    i += unit.length;
  }
  return out.finish();
}

namespace {

using slot_writer = std::size_t (*)(char* buffer, std::size_t size, const char* name);

std::size_t write_quoted(char* buffer, std::size_t size, const char* name) {
  static const quote_settings locale_style;
  return quote_into_buffer(buffer, size, name, nullptr, locale_style);
}

std::size_t write_escaped(char* buffer, std::size_t size, const char* name) {
  return escape_into_buffer(buffer, size, name, nullptr);
}

const char* text_in_slot(int slot, const char* name, slot_writer write) {
  assert(slot >= 0);
  // Callers pass errno and a shown name in one call, in either order of
  // evaluation, so growing a slot must not disturb it.
  const int saved_errno = errno;
  std::size_t index = static_cast<std::size_t>(slot);
  if (index >= slot_count) enlarge_slots(index + 1);

  quote_slot& entry = slots[index];
  std::size_t n = write(entry.buffer, entry.size, name);
  if (n < entry.size) {
    errno = saved_errno;
    return entry.buffer;
  }

  // The fixed area of slot 0 is abandoned, not released.
  void* old_buffer = entry.buffer == slot0_area ? nullptr : entry.buffer;
  entry.size = n + 1;
  entry.buffer = static_cast<char*>(realloc_or_die(old_buffer, entry.size));
  write(entry.buffer, entry.size, name);
  errno = saved_errno;
  return entry.buffer;
}

}  // namespace

const char* quote_name(const char* name) { return quote_name_in_slot(0, name); }

const char* quote_name_in_slot(int slot, const char* name) {
  return text_in_slot(slot, name, write_quoted);
}

const char* escape_name_in_slot(int slot, const char* name) {
  return text_in_slot(slot, name, write_escaped);
}
