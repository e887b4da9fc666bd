// Quoting, in the C locale and in a UTF-8 one: the quoted text is printable
// (ASCII, and in the UTF-8 locale the characters it prints), reads back to
// the name through its escapes, and a short buffer holds a prefix of it with
// the same length. Escaping for names shown unquoted leaves no control
// character of any kind (C0, DEL, C1 raw or encoded, and in the UTF-8 locale
// a character it does not print) and changes nothing else.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/quote.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// Reads a quoted name back: "`", the escaped bytes, "'". False when the text
// is not of that form.
bool unquote(const std::string& quoted, std::string& name) {
  if (quoted.size() < 2 || quoted.front() != '`' || quoted.back() != '\'') return false;
  name.clear();
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\'') return false;  // an unescaped closing quote inside
    if (c != '\\') {
      name += c;
      continue;
    }
    if (++i + 1 >= quoted.size()) return false;
    c = quoted[i];
    const char* letters = "abtnvfr";
    if (const char* at = std::strchr(letters, c); at != nullptr && c != '\0') {
      name += "\a\b\t\n\v\f\r"[at - letters];
    } else if (c >= '0' && c <= '3') {
      if (i + 3 >= quoted.size()) return false;
      int value = 0;
      for (int k = 0; k < 3; ++k, ++i) {
        if (quoted[i] < '0' || quoted[i] > '7') return false;
        value = value * 8 + (quoted[i] - '0');
      }
      --i;
      name += static_cast<char>(value);
    } else if (c >= 0x20 && c < 0x7f) {
      name += c;  // a back-slash, a quote or an extra escape
    } else {
      return false;
    }
  }
  return true;
}

// Whether the run quotes in the UTF-8 locale, for a UTF-8 terminal; in the
// C locale, for an 8-bit one, where every byte 0x80-0x9f is a control, so a
// text free of them holds no encoded C1 control for a UTF-8 terminal either.
bool in_utf8_locale = false;

// No control character is left in `text` for the terminal of the locale.
bool free_of_controls(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const name_unit unit = next_name_unit(text.data() + i, text.size() - i, in_utf8_locale);
    if (unit.control) return false;
    i += unit.length;
  }
  return true;
}

// Every unit of a quoted text is printable ASCII or, in the UTF-8 locale, a
// character of several bytes that the locale prints.
bool printable(const std::string& quoted) {
  for (std::size_t i = 0; i < quoted.size();) {
    const name_unit unit =
        next_name_unit(quoted.data() + i, quoted.size() - i, in_utf8_locale);
    const auto c = static_cast<unsigned char>(quoted[i]);
    if (unit.control || (unit.length == 1 && (c < 0x20 || c >= 0x7f))) return false;
    i += unit.length;
  }
  return true;
}

// The escaped form of a name: no controls left, and a name that held none
// comes back as it was; a short buffer holds a prefix.
void check_escaped(const std::string& name, std::size_t limit) {
  const std::size_t length = name.size();
  const std::size_t needed = escape_into_buffer(nullptr, 0, name.data(), &length);
  std::vector<char> buffer(needed + 1, 'X');
  require(escape_into_buffer(buffer.data(), buffer.size(), name.data(), &length) == needed,
          "escaped: the same length when it fits");
  const std::string escaped(buffer.data(), needed);
  require(free_of_controls(escaped), "escaped: no control left");
  if (free_of_controls(name)) require(escaped == name, "escaped: unchanged without controls");
  if (limit < needed) {
    std::vector<char> small(limit + 1, 'X');
    escape_into_buffer(small.data(), limit, name.data(), &length);
    require(std::string(small.data(), limit) == escaped.substr(0, limit), "escaped: a prefix");
    require(small[limit] == 'X', "escaped: nothing beyond the size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input{data, size};
  // The C locale, or the UTF-8 one every Debian system has.
  const bool utf8_wanted = (input.byte() & 1) != 0;
  in_utf8_locale = utf8_wanted && std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
  if (!in_utf8_locale) std::setlocale(LC_CTYPE, "C");
  quote_settings settings;
  const int extra = input.byte() % 4;
  for (int i = 0; i < extra; ++i) settings.escape_also.set(input.byte());
  // An extra escape of the closing quote, an escape letter or an octal digit
  // would read back as something else; the tools never ask for any extra.
  for (const char* c = "'abtnvfr01234567"; *c != '\0'; ++c)
    settings.escape_also.reset(static_cast<unsigned char>(*c));
  const std::size_t limit = input.byte();
  const std::string name(reinterpret_cast<const char*>(input.data), input.size);

  const std::size_t length = name.size();
  const std::size_t needed = quote_into_buffer(nullptr, 0, name.data(), &length, settings);
  std::vector<char> buffer(needed + 1, 'X');
  require(quote_into_buffer(buffer.data(), buffer.size(), name.data(), &length, settings) == needed,
          "the same length when it fits");
  require(buffer[needed] == '\0', "terminated when it fits");
  const std::string quoted(buffer.data(), needed);
  require(printable(quoted), "printable");
  require(free_of_controls(quoted), "no control left");

  std::string back;
  require(unquote(quoted, back), "well formed");
  require(back == name, "round trip");

  // A short buffer: a prefix, no terminator when it does not fit.
  if (limit < needed + 1) {
    std::vector<char> small(limit + 1, 'X');
    require(quote_into_buffer(small.data(), limit, name.data(), &length, settings) == needed,
            "the full length from a short buffer");
    require(std::string(small.data(), limit) == quoted.substr(0, limit), "a prefix");
    require(small[limit] == 'X', "nothing beyond the size");
  }

  check_escaped(name, limit);

  // The slot routines give the same text for the name up to its first NUL.
  if (settings.escape_also.none()) {
    const std::string c_name(name.c_str());
    std::string plain = quote_name_in_slot(static_cast<int>(limit % 3), c_name.c_str());
    const std::size_t c_length = c_name.size();
    std::vector<char> direct(quote_into_buffer(nullptr, 0, c_name.c_str(), &c_length, settings) +
                             1);
    quote_into_buffer(direct.data(), direct.size(), c_name.c_str(), &c_length, settings);
    require(plain == direct.data(), "slots quote as the buffer routine");
  }
  return 0;
}
