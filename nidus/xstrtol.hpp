// Conversion of a whole text to one unsigned number, telling apart the ways
// in which a text can fail to be one. The mode parser uses it to decide
// whether a mode text is octal.
#pragma once

enum class number_result {
  ok,          // the whole text is one number
  invalid,     // no digits, or a minus sign
  bad_suffix,  // characters follow the digits
  overflow,    // the value does not fit an unsigned long
};

// Converts `text` in `base` as strtoul does (leading white space and one '+'
// are skipped). `value` receives the number for number_result::ok and
// number_result::bad_suffix and is left alone otherwise. No unit suffixes are known:
// any character after the digits is a bad suffix.
//   "755" (8)   => number_result::ok, 493       "  +17" (8) => number_result::ok, 15
//   "755x" (8)  => number_result::bad_suffix    "8" (8)     => number_result::invalid
//   "-7" (8)    => number_result::invalid       "" (8)      => number_result::invalid
//   "2000000000000000000000000" (8)     => number_result::overflow
[[nodiscard]] number_result parse_unsigned(const char* text, int base, unsigned long& value);
