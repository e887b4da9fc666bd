// Unit tests of quoting: escapes, buffer limits, slots and errno.
#include "support/quote.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(quote_name, escapes) {
  struct row {
    std::string name;
    const char* quoted;
  };
  const row rows[] = {
      {"plain", "`plain'"},
      {"it's", "`it\\'s'"},
      {"", "`'"},
      {"a\\b", "`a\\\\b'"},
      {"a b", "`a b'"},
      {"x\ny", "`x\\ny'"},
      {"\a\b\t\n\v\f\r", "`\\a\\b\\t\\n\\v\\f\\r'"},
      {"\x01", "`\\001'"},
      {"\x06\x0E\x1F", "`\\006\\016\\037'"},
      {"\x7F", "`\\177'"},
      {"\xE9", "`\\351'"},
      {"\xFF", "`\\377'"},
      {"`~", "``~'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.quoted);
    EXPECT_STREQ(quote_name(r.name.c_str()), r.quoted);
  }
}

TEST(quote_into_buffer, explicit_length_and_extra_escapes) {
  quote_settings settings;
  char buffer[32];
  const std::size_t length = 3;
  EXPECT_EQ(quote_into_buffer(buffer, sizeof buffer, "a\0b", &length, settings), 8u);
  EXPECT_STREQ(buffer, "`a\\000b'");

  settings.escape_also.set('x');
  EXPECT_EQ(quote_into_buffer(buffer, sizeof buffer, "axe", nullptr, settings), 6u);
  EXPECT_STREQ(buffer, "`a\\xe'");
}

TEST(quote_into_buffer, writes_at_most_size_bytes) {
  const quote_settings settings;
  // "`a\\b'" is 6 bytes.
  struct row {
    std::size_t size;
    const char* stored;  // what the buffer holds afterwards
    bool terminated;
  };
  const row rows[] = {
      {0, "########", false}, {3, "`a\\#####", false}, {6, "`a\\\\b'##", false},
      {7, "`a\\\\b'", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    char buffer[9];
    std::memset(buffer, '#', 8);
    buffer[8] = '\0';
    EXPECT_EQ(quote_into_buffer(buffer, r.size, "a\\b", nullptr, settings), 6u);
    EXPECT_EQ(std::string(buffer, r.terminated ? std::strlen(buffer) : 8), r.stored);
  }
  EXPECT_EQ(quote_into_buffer(nullptr, 0, "it's", nullptr, settings), 7u);
}

TEST(quote_name_in_slot, slots_are_independent_and_grow) {
  const char* first = quote_name_in_slot(0, "one");
  const char* second = quote_name_in_slot(1, "two");
  EXPECT_STREQ(first, "`one'");
  EXPECT_STREQ(second, "`two'");

  // Another request on slot 0 changes only slot 0.
  EXPECT_STREQ(quote_name_in_slot(0, "three"), "`three'");
  EXPECT_STREQ(second, "`two'");

  // Enlarging the vector keeps the texts of the earlier slots.
  const char* zero = quote_name_in_slot(0, "zero");
  EXPECT_STREQ(quote_name_in_slot(7, "seven"), "`seven'");
  EXPECT_STREQ(zero, "`zero'");
  EXPECT_STREQ(second, "`two'");

  // A name that outgrows the fixed area of slot 0 comes back whole.
  const std::string long_name(300, 'n');
  const char* quoted = quote_name(long_name.c_str());
  EXPECT_EQ(std::strlen(quoted), 302u);
  EXPECT_EQ(std::string(quoted), "`" + long_name + "'");
  const std::string longer(1000, 'm');
  EXPECT_EQ(std::strlen(quote_name_in_slot(1, longer.c_str())), 1002u);
  EXPECT_STREQ(quote_name("short"), "`short'");
}

TEST(quote_name_in_slot, keeps_errno) {
  // Short names fit the slot; the long ones make it grow.
  const std::string names[] = {"a", std::string(5000, 'x'), std::string(9000, 'y')};
  for (int slot : {0, 1, 9}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(slot) + " " + std::to_string(name.size()));
      errno = EXDEV;
      quote_name_in_slot(slot, name.c_str());
      EXPECT_EQ(errno, EXDEV);
    }
  }
}

}  // namespace
