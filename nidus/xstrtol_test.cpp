// Unit tests of the unsigned-number parser's result codes.
#include "nidus/xstrtol.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct number_case {
  const char* text;
  int base;
  number_result result;
  unsigned long value;  // checked for number_result::ok and number_result::bad_suffix
};

TEST(parse_unsigned, classifies_texts) {
  const number_case cases[] = {
      {"755", 8, number_result::ok, 0755},
      {"0", 8, number_result::ok, 0},
      {" \t+17", 8, number_result::ok, 017},
      {"7777", 8, number_result::ok, 07777},
      {"99", 10, number_result::ok, 99},
      {"755x", 8, number_result::bad_suffix, 0755},
      {"755 ", 8, number_result::bad_suffix, 0755},
      {"0x1ff", 8, number_result::bad_suffix, 0},
      {"1k", 10, number_result::bad_suffix, 1},
      {"", 8, number_result::invalid, 0},
      {"8", 8, number_result::invalid, 0},
      {"+", 8, number_result::invalid, 0},
      {"-7", 8, number_result::invalid, 0},
      {"  -0", 8, number_result::invalid, 0},
      {"x", 8, number_result::invalid, 0},
  };
  for (const number_case& row : cases) {
    SCOPED_TRACE(std::string("text \"") + row.text + "\"");
    unsigned long value = 12345;
    EXPECT_EQ(parse_unsigned(row.text, row.base, value), row.result);
    if (row.result == number_result::ok || row.result == number_result::bad_suffix) {
      EXPECT_EQ(value, row.value);
    } else {
      EXPECT_EQ(value, 12345u) << "value must be left alone";
    }
  }
}

TEST(parse_unsigned, overflow_starts_one_past_the_largest_value) {
  unsigned long value = 0;
  std::string largest = std::to_string(ULONG_MAX);
  EXPECT_EQ(parse_unsigned(largest.c_str(), 10, value), number_result::ok);
  EXPECT_EQ(value, ULONG_MAX);

  // ULONG_MAX + 1: its last digit is never 9, so bumping it does not carry.
  std::string past = largest;
  ++past.back();
  EXPECT_EQ(parse_unsigned(past.c_str(), 10, value), number_result::overflow);
  EXPECT_EQ(parse_unsigned("2000000000000000000000000", 8, value), number_result::overflow);
}

}  // namespace
