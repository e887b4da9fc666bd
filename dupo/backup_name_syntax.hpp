// How the characters of backup names are read: letters compared with ASCII
// case folded, and the digits of a backup number. Reading one name and the
// per-directory index of names must agree, so both use these.
#pragma once

#include <climits>
#include <string_view>

inline unsigned char fold_case(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits as a backup number; 0 when there are none, or when the next
// backup's number (this one plus 1) would not be an int.
inline int number_of_digits(std::string_view digits) {
  int number = 0;
  for (const char c : digits) {
    const int digit = c - '0';
    if (number > (INT_MAX - 1 - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number;
}
