// Unit tests of backup naming: numbers found, suffixes fitted, kinds chosen.
#include "dupo/backup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "dupo/backup_numbers.hpp"
#include "support/error.hpp"
#include "tests/scratch.hpp"

namespace {

TEST(backup_number_of, reads_numbered_backups_of_foo) {
  struct row {
    const char* entry;
    int number;
  };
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
  EXPECT_EQ(backup_number_of("readme.txt", "readme.t2~", 10), 2);
  EXPECT_EQ(backup_number_of("readme.txt", "readme.10~", 10), 10);
  EXPECT_EQ(backup_number_of("foo.c", "foo.c1~", 5), 1);
  EXPECT_EQ(backup_number_of("foo.c", "foo123~", 5), 123);
}

std::string fitted(std::string name, const char* suffix, long limit) {
  fit_backup_suffix_within(name, suffix, '~', limit);
  return name;
}

TEST(fit_backup_suffix, long_names) {
  const std::string n253(253, 'a'), n254(254, 'b'), n255(255, 'c');
  struct row {
    std::string name;
    const char* suffix;
    std::string expected;
  };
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

TEST(fit_backup_suffix, short_names) {
  struct row {
    const char* name;
    const char* suffix;
    const char* expected;
  };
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
    EXPECT_EQ(fitted(r.name, r.suffix, 12), r.expected);
  }
}

// A fresh scratch directory to scan; the process works inside it.
class backup_name_test : public scratch_dir_test {
 protected:
  // Only these tests change the suffix; each puts the usual one back.
  void TearDown() override {
    // A later test's directory may get this one's inode number.
    for (const char* name : {".", "numbered", "plain"}) {
      struct stat status;
      if (stat(name, &status) == 0) forget_backup_index(status.st_dev, status.st_ino);
    }
    plain_backup_suffix = "~";
    scratch_dir_test::TearDown();
  }
  static void touch(const std::string& name) { std::ofstream(name).put('x'); }
};

TEST_F(backup_name_test, highest_number_among_the_entries) {
  for (const char* name : {"foo", "foo.~9~", "foo.~10~", "FOO.~3~", "foo~", "bar.~40~", "fo"}) {
    touch(name);
  }
  EXPECT_EQ(highest_backup_number("foo", "."), 10);
  EXPECT_EQ(highest_backup_number("bar", "."), 40);
  EXPECT_EQ(highest_backup_number("baz", "."), 0);
  EXPECT_EQ(highest_backup_number("foo", "missing/."), 0);
}

TEST_F(backup_name_test, short_forms_shorter_than_the_name_are_not_counted) {
  touch("readme.t2~");
  touch("read100~");
  EXPECT_EQ(highest_backup_number("readme.txt", "."), 2);
}

TEST_F(backup_name_test, make_backup_name_by_kind) {
  std::filesystem::create_directory("numbered");
  std::filesystem::create_directory("plain");
  for (const char* name : {"numbered/foo", "numbered/foo.~9~", "numbered/foo.~10~", "plain/foo",
                           "foo", "foo.~2~"}) {
    touch(name);
  }
  struct row {
    const char* file;
    backup_type kind;
    const char* suffix;
    const char* expected;
  };
  const row rows[] = {
      {"numbered/foo", backup_numbered, "~", "numbered/foo.~11~"},
      {"numbered/foo", backup_existing, "~", "numbered/foo.~11~"},
      {"numbered/foo", backup_simple, "~", "numbered/foo~"},
      {"plain/foo", backup_existing, "~", "plain/foo~"},
      {"plain/foo", backup_existing, ".orig", "plain/foo.orig"},
      {"plain/foo", backup_numbered, "~", "plain/foo.~1~"},
      // Without a directory part the working directory is scanned.
      {"foo", backup_existing, "~", "foo.~3~"},
      // A directory that cannot be read holds no numbered backups.
      {"missing/foo", backup_numbered, "~", "missing/foo.~1~"},
      {"missing/foo", backup_existing, "~", "missing/foo~"},
      {"plain/foo", backup_simple, "", "plain/foo"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " kind " + std::to_string(r.kind) + " " + r.suffix);
    plain_backup_suffix = r.suffix;
    EXPECT_EQ(make_backup_name(r.file, r.kind), r.expected);
  }
}

[[noreturn]] void exit_as_usage_error() { std::exit(1); }

// Sets or unsets VERSION_CONTROL for one test and restores it afterwards.
class version_control_test : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_name = "dupo";
    if (const char* old = std::getenv("VERSION_CONTROL")) saved = old;
  }
  void TearDown() override { set_control(saved); }
  static void set_control(const std::optional<std::string>& value) {
    if (value) {
      setenv("VERSION_CONTROL", value->c_str(), 1);
    } else {
      unsetenv("VERSION_CONTROL");
    }
  }
  std::optional<std::string> saved;
};

TEST_F(version_control_test, chooses_the_kind) {
  struct row {
    const char* word;  // null: no word given
    std::optional<std::string> control;
    backup_type kind;
  };
  const row rows[] = {
      {"nu", std::nullopt, backup_numbered},
      {"off", std::nullopt, backup_none},
      {"none", "t", backup_none},
      {"simple", "t", backup_simple},
      {"ne", std::nullopt, backup_simple},
      {"e", std::nullopt, backup_existing},
      {"t", std::nullopt, backup_numbered},
      {nullptr, std::nullopt, backup_existing},
      {"", std::nullopt, backup_existing},
      {nullptr, "", backup_existing},
      {nullptr, "never", backup_simple},
      {"", "t", backup_numbered},
      {nullptr, "nil", backup_existing},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.word ? r.word : "(none)") + " / " +
                 (r.control ? *r.control : "(unset)"));
    set_control(r.control);
    EXPECT_EQ(choose_backup_type("backup type", r.word, exit_as_usage_error), r.kind);
  }
}

TEST_F(version_control_test, rejects_bad_words_as_usage_errors) {
  const char* valid =
      "Valid arguments are:\n  - `none', `off'\n  - `simple', `never'\n"
      "  - `existing', `nil'\n  - `numbered', `t'\n";
  struct row {
    const char* word;
    std::optional<std::string> control;
    std::string message;
  };
  const row rows[] = {
      {"n", std::nullopt, "dupo: ambiguous argument `n' for `backup type'\n"},
      {"T", std::nullopt, "dupo: invalid argument `T' for `backup type'\n"},
      {"numbered2", "t", "dupo: invalid argument `numbered2' for `backup type'\n"},
      {nullptr, "bogus", "dupo: invalid argument `bogus' for `$VERSION_CONTROL'\n"},
      {"", "n", "dupo: ambiguous argument `n' for `$VERSION_CONTROL'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    set_control(r.control);
    EXPECT_EXIT(choose_backup_type("backup type", r.word, exit_as_usage_error),
                testing::ExitedWithCode(1),
                testing::Matcher<const std::string&>(r.message + valid));
  }
}

}  // namespace
