// Unit tests of quoting: escapes, buffer limits, slots and errno.
#include "support/quote.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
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
      // Controls of every kind, and the bytes that only look like one.
      {"\x1b[2J\x1b]0;t\a", "`\\033[2J\\033]0;t\\a'"},
      {"a\x9b" "2J", "`a\\2332J'"},
      {"a\xc2\x9b" "2J", "`a\\302\\2332J'"},
      {"\xc2\x80\xc2\x9f", "`\\302\\200\\302\\237'"},
      {"\xc2\xa9", "`\\302\\251'"},
      {"a\xc2", "`a\\302'"},
      {"\xc2\xc2\x85", "`\\302\\302\\205'"},
  };
  for (const row& r : rows) {
    // The trace shows the expected text, which is printable ASCII, rather than the name, which may
    // hold control characters.
    SCOPED_TRACE(r.quoted);
    EXPECT_STREQ(quote_name(r.name.c_str()), r.quoted);
  }
}

// The charset of character types for one test; the C locale again after.
class in_locale {
 public:
  // setlocale returns null and changes nothing when the locale is not installed, so a test has to
  // ask ok() before relying on it.
  explicit in_locale(const char* name) : ok_(std::setlocale(LC_CTYPE, name) != nullptr) {}
  ~in_locale() { std::setlocale(LC_CTYPE, "C"); }
  // A copy would run the destructor a second time and put the C locale back too early.
  in_locale(const in_locale&) = delete;
  in_locale& operator=(const in_locale&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Passes the charset as an argument, so both columns can be checked without switching locales.
TEST(next_name_unit, tells_controls_from_characters) {
  struct row {
    std::string text;
    name_unit in_utf8;
    name_unit elsewhere;
  };
  // An encoded C1 control is two bytes long in both columns because it is recognized before the
  // charset matters. In "\xc2\xc2\x80" the first byte stands alone, and a caller that steps over
  // it meets the control next. The NUL row is built with a count, since a literal would give an
  // empty string and break the rule that at least one byte remains.
  const row rows[] = {
      {"a", {1, false}, {1, false}},
      {"~", {1, false}, {1, false}},
      {std::string(1, '\0'), {1, true}, {1, true}},
      {"\x1b[2J", {1, true}, {1, true}},
      {"\x1f", {1, true}, {1, true}},
      {"\x7f", {1, true}, {1, true}},
      {"\x80", {1, true}, {1, true}},
      {"\x9b" "2J", {1, true}, {1, true}},
      {"\x9f", {1, true}, {1, true}},
      {"\xa0", {1, false}, {1, false}},
      {"\xff", {1, false}, {1, false}},
      {"\xc2\x80", {2, true}, {2, true}},
      {"\xc2\x9b" "2J", {2, true}, {2, true}},
      {"\xc2\x9f", {2, true}, {2, true}},
      {"\xc2\xa0", {2, false}, {1, false}},
      {"\xc2\xa9", {2, false}, {1, false}},
      {"\xc2", {1, false}, {1, false}},
      {"\xc2" "a", {1, false}, {1, false}},
      {"\xc2\xc2\x80", {1, false}, {1, false}},
      // Characters whose later bytes are 0x80-0x9f, whole or cut.
      {"\xd1\x80", {2, false}, {1, false}},
      {"\xe6\x97\xa5", {3, false}, {1, false}},
      {"\xe6\x97", {1, false}, {1, false}},
      {"\xf0\x9f\x98\x80", {4, false}, {1, false}},
      // Malformed: overlong, surrogate, beyond U+10FFFF.
      {"\xe0\x80\x80", {1, false}, {1, false}},
      {"\xc0\x9b", {1, false}, {1, false}},
      {"\xed\xa0\x80", {1, false}, {1, false}},
      {"\xf4\x90\x80\x80", {1, false}, {1, false}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.text));
    const name_unit in_utf8 = next_name_unit(r.text.data(), r.text.size(), true);
    const name_unit elsewhere = next_name_unit(r.text.data(), r.text.size(), false);
    EXPECT_EQ(in_utf8.length, r.in_utf8.length);
    EXPECT_EQ(in_utf8.control, r.in_utf8.control);
    EXPECT_EQ(elsewhere.length, r.elsewhere.length);
    EXPECT_EQ(elsewhere.control, r.elsewhere.control);
  }
}

TEST(escape_name, escapes_controls_and_keeps_everything_else) {
  struct row {
    std::string name;
    const char* in_utf8;
    const char* in_c;
  };
  // Unlike quoting, this leaves quotes, back-slashes and bytes from 0xa0 up as they are. In the C
  // locale the bytes 0xe6 0x97 0xa5 are three units, and only the middle one falls in 0x80-0x9f,
  // so it alone becomes `\227`.
  const row rows[] = {
      {"plain/name", "plain/name", "plain/name"},
      {"", "", ""},
      {"it's a\\b `x'", "it's a\\b `x'", "it's a\\b `x'"},
      {"x\ny\tz", "x\\ny\\tz", "x\\ny\\tz"},
      {"\x01\x1f\x7f", "\\001\\037\\177", "\\001\\037\\177"},
      {"\x1b]0;owned\a\x1b[2J", "\\033]0;owned\\a\\033[2J", "\\033]0;owned\\a\\033[2J"},
      {"a\x9b" "2J\x9d", "a\\2332J\\235", "a\\2332J\\235"},
      {"a\xc2\x9b" "2J", "a\\302\\2332J", "a\\302\\2332J"},
      {"\xc2\x80\xc2\x9f", "\\302\\200\\302\\237", "\\302\\200\\302\\237"},
      // Letters and signs stay readable; an 8-bit terminal would obey the
      // 0x97 inside the third character.
      {"\xc2\xa9 caf\xc3\xa9 \xe6\x97\xa5", "\xc2\xa9 caf\xc3\xa9 \xe6\x97\xa5",
       "\xc2\xa9 caf\xc3\xa9 \xe6\\227\xa5"},
      {"a\xc2", "a\xc2", "a\xc2"},
      {"\xc2\xc2\x85", "\xc2\\302\\205", "\xc2\\302\\205"},
      {"\xe6\x97", "\xe6\\227", "\xe6\\227"},
  };
  // Serves as a probe for the locale and as the guard that restores the C locale on every way out,
  // the skip included.
  in_locale utf8("C.UTF-8");
  if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale here";
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.name));
    // Set again for each row because the previous row ended in the C locale. Both calls write to
    // slot 0, so the first text must be compared before the second call overwrites it.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    EXPECT_STREQ(escape_name(r.name.c_str()), r.in_utf8);
    std::setlocale(LC_CTYPE, "C");
    EXPECT_STREQ(escape_name(r.name.c_str()), r.in_c);
  }
}

TEST(escape_name_in_slot, shares_the_slots_of_quoting) {
  const char* quoted = quote_name_in_slot(0, "q");
  EXPECT_STREQ(escape_name_in_slot(1, "\x1b"), "\\033");
  EXPECT_STREQ(quoted, "`q'");
  // Each stray 0x9b becomes four characters, so 400 of them give 1600, well past the 256 bytes
  // slot 0 starts with.
  const std::string long_name(400, '\x9b');
  EXPECT_EQ(std::strlen(escape_name(long_name.c_str())), 1600u);
  errno = EXDEV;
  // The 5000 newlines need 10000 bytes plus a terminator. The result is dropped, as only errno
  // matters here.
  escape_name_in_slot(3, std::string(5000, '\n').c_str());
  EXPECT_EQ(errno, EXDEV);
}

TEST(quote_into_buffer, explicit_length_and_extra_escapes) {
  quote_settings settings;
  char buffer[32];
  // Counts the embedded NUL, at which strlen would stop. Quoted, the text has 1 + 1 + 4 + 1 + 1 =
  // 8 characters; escaped without quotes it has 6.
  const std::size_t length = 3;
  EXPECT_EQ(quote_into_buffer(buffer, sizeof buffer, "a\0b", &length, settings), 8u);
  EXPECT_STREQ(buffer, "`a\\000b'");
  EXPECT_EQ(escape_into_buffer(buffer, sizeof buffer, "a\0b", &length), 6u);
  EXPECT_STREQ(buffer, "a\\000b");
  // An encoded control cut by the length is a lone first byte.
  const std::size_t cut = 2;
  // Only one byte remains at 0xc2, so the 0x9b behind it is not looked at and the lone byte passes
  // through unescaped.
  EXPECT_EQ(escape_into_buffer(buffer, sizeof buffer, "a\xc2\x9b", &cut), 2u);
  EXPECT_STREQ(buffer, "a\xc2");
  // With size 0 nothing is stored, so a null buffer is allowed and the call just measures: four
  // characters for the escape and one for the bracket.
  EXPECT_EQ(escape_into_buffer(nullptr, 0, "\x1b[", nullptr), 5u);

  // The extra set adds a back-slash in front of the byte itself, so x becomes `\x` and not an
  // octal escape.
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
  // Size 6 holds the text but no terminator; 7 is the smallest size that gets one. With size 3 the
  // remaining filler must survive.
  const row rows[] = {
      {0, "########", false}, {3, "`a\\#####", false}, {6, "`a\\\\b'##", false},
      {7, "`a\\\\b'", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    // Eight filler bytes and a NUL of its own, so a write beyond r.size shows up as a missing '#'.
    char buffer[9];
    std::memset(buffer, '#', 8);
    buffer[8] = '\0';
    EXPECT_EQ(quote_into_buffer(buffer, r.size, "a\\b", nullptr, settings), 6u);
    // Only the terminated row may be measured with strlen; the others are compared over all eight
    // bytes.
    EXPECT_EQ(std::string(buffer, r.terminated ? std::strlen(buffer) : 8), r.stored);
  }
  EXPECT_EQ(quote_into_buffer(nullptr, 0, "it's", nullptr, settings), 7u);
}

TEST(quote_name_in_slot, slots_are_independent_and_grow) {
  const char* first = quote_name_in_slot(0, "one");
  // A request for a new slot may move the slot records but not the text buffers, so `first` stays
  // valid.
  const char* second = quote_name_in_slot(1, "two");
  EXPECT_STREQ(first, "`one'");
  EXPECT_STREQ(second, "`two'");

  // Another request on slot 0 changes only slot 0.
  EXPECT_STREQ(quote_name_in_slot(0, "three"), "`three'");
  EXPECT_STREQ(second, "`two'");

  // Enlarging the vector keeps the texts of the earlier slots.
  const char* zero = quote_name_in_slot(0, "zero");
  // Skips several slots; those in between start with size 0 and no buffer, and get one on their
  // first use.
  EXPECT_STREQ(quote_name_in_slot(7, "seven"), "`seven'");
  EXPECT_STREQ(zero, "`zero'");
  EXPECT_STREQ(second, "`two'");

  // A name that outgrows the fixed area of slot 0 comes back whole.
  const std::string long_name(300, 'n');
  // The first pass writes what fits and returns 302; the slot then gets 303 bytes and the name is
  // written again in full.
  const char* quoted = quote_name(long_name.c_str());
  EXPECT_EQ(std::strlen(quoted), 302u);
  EXPECT_EQ(std::string(quoted), "`" + long_name + "'");
  const std::string longer(1000, 'm');
  // This may move the buffer of slot 1, so `second` must not be read from here on.
  EXPECT_EQ(std::strlen(quote_name_in_slot(1, longer.c_str())), 1002u);
  EXPECT_STREQ(quote_name("short"), "`short'");
}

TEST(quote_name_in_slot, keeps_errno) {
  // Short names fit the slot; the long ones make it grow.
  const std::string names[] = {"a", std::string(5000, 'x'), std::string(9000, 'y')};
  // The names get longer within each slot, so its buffer has to grow more than once, and slot 9
  // can make the slot array grow as well.
  for (int slot : {0, 1, 9}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(std::to_string(slot) + " " + std::to_string(name.size()));
      // Set after the trace text is built, so that nothing but the quoting call lies between this
      // line and the check.
      errno = EXDEV;
      quote_name_in_slot(slot, name.c_str());
      EXPECT_EQ(errno, EXDEV);
    }
  }
}

}  // namespace
