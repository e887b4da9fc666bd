// The unsigned-number parser behind octal modes.
#include "nidus/xstrtol.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>

number_result parse_unsigned(const char* text, int base, unsigned long& value) {
  // strtoul would quietly negate a minus sign; that is never a valid number.
  const char* first = text;
  while (std::isspace(static_cast<unsigned char>(*first))) ++first;
  if (*first == '-') return number_result::invalid;

  char* end = nullptr;
  errno = 0;
  unsigned long converted = std::strtoul(text, &end, base);
  if (errno != 0) return number_result::overflow;
  if (end == text) return number_result::invalid;
  value = converted;
  return *end == '\0' ? number_result::ok : number_result::bad_suffix;
}
