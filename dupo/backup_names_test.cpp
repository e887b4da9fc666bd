// Unit tests of backup-name text: numbers read back, suffixes fitted.
#include "dupo/backup_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks both directions of backup naming: the number read back from a directory entry, and the
// suffix fitted to a name under a length limit. The short forms that fitting produces at limit 12
// are also read back, so a change to either side that breaks their agreement shows up here.
TEST(backup_number_of, reads_numbered_backups_of_foo) {
  struct row {
    const char* entry;
    int number;
  };
  // For "fo.~5~" the walk passes "fo", stops where "." meets "o", skips ".~" and reads 5.
  // "foo.~3~~" gives 0 because the name must end right after the "~" that follows the digits.
  const row rows[] = {
      {"foo.~3~", 3},  {"FOO.~4~", 4},  {"foo3~", 3},     {"foo.3~", 3},
      {"fo.~5~", 5},   {"f1~", 1},      {"foo.~12~", 12}, {"fOo.~07~", 7},
      {"foo.~3~x", 0}, {"foo~", 0},     {"foo.~~", 0},    {"bar.~9~", 0},
      {"foo", 0},      {"foo.~3", 0},   {"foo.~3~~", 0},  {"foo.~2147483646~", 2147483646},
      // No number may follow the largest int.
      {"foo.~2147483647~", 0}, {"foo.~99999999999~", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.entry);
    EXPECT_EQ(backup_number_of("foo", r.entry, 3), r.number);
  }
}

TEST(backup_number_of, finds_the_short_forms_again) {
  // The walk passes "readme.t" and stops where "2" meets "x", so the digits start there.
  EXPECT_EQ(backup_number_of("readme.txt", "readme.t2~", 10), 2);
  EXPECT_EQ(backup_number_of("readme.txt", "readme.10~", 10), 10);
  EXPECT_EQ(backup_number_of("foo.c", "foo.c1~", 5), 1);
  EXPECT_EQ(backup_number_of("foo.c", "foo123~", 5), 123);
}

std::string fitted(std::string name, const char* suffix, long limit) {
  fit_backup_suffix_within(name, suffix, '~', limit);
  return name;
}

TEST(fit_backup_suffix_within, long_names) {
  const std::string n253(253, 'a'), n254(254, 'b'), n255(255, 'c');
  struct row {
    std::string name;
    const char* suffix;
    std::string expected;
  };
  // With 253 letters, ".~1~" would make 257, so the mark alone is added, giving 254. The "d/" row
  // comes to 257 characters in all, since the limit applies to the last component alone.
  const row rows[] = {
      {"foo.c", ".~1~", "foo.c.~1~"},
      {"foo.c", "~", "foo.c~"},
      {"dir.d/foo.c", "~", "dir.d/foo.c~"},
      {n253, ".~1~", n253 + "~"},
      {n254, "~", n254 + "~"},
      {n255, "~", n255.substr(0, 254) + "~"},
      {"d/" + n255, ".~7~", "d/" + n255.substr(0, 254) + "~"},
      {"foo.c", "", "foo.c"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name.size() > 20 ? std::to_string(r.name.size()) : r.name);
    SCOPED_TRACE(r.suffix);
    EXPECT_EQ(fitted(r.name, r.suffix, 255), r.expected);
  }
}

TEST(fit_backup_suffix_within, short_names) {
  struct row {
    const char* name;
    const char* suffix;
    const char* expected;
  };
  // For readme.txt with ".~100~", the suffix shrinks to "100~", too long for an extension, so the
  // extension goes and the name is cut to 8 - 4 = 4 characters: "read100~". With ".~10~" the
  // remaining "10~" just fills the extension.
  const row rows[] = {
      {"foo.c", "~", "foo.c~"},
      {"readme.txt", "~", "readme.tx~"},
      {"foo", "~", "foo~"},
      {"makefile", "~", "makefil~"},
      {"foo", ".~1~", "foo.~1~"},
      {"foo.c", ".~1~", "foo.c1~"},
      {"readme.txt", ".~2~", "readme.t2~"},
      {"readme.txt", ".~10~", "readme.10~"},
      {"readme.txt", ".~100~", "read100~"},
      {"foo.c", ".~123~", "foo123~"},
      {"C:dir/readme.txt", ".~2~", "C:dir/readme.t2~"},
      // Suffixes too long for the name part leave only the mark.
      {"foo.c", ".~1234567~", "foo.c~"},
      {"readme.txt", ".~1234567~", "readme.tx~"},
      {"makefile", "~longsuffix", "makefil~"},
      // A suffix that fits only the name part replaces the extension.
      {"readme.txt", "~backup~", "rbackup~"},
      // An empty suffix leaves a fitting name alone.
      {"foo.c", "", "foo.c"},
      {"makefile", "", "makefile"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " + " + r.suffix);
    // 12 is the largest limit that selects the short-name rules.
    EXPECT_EQ(fitted(r.name, r.suffix, 12), r.expected);
  }
}

}  // namespace
