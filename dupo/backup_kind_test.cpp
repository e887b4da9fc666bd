// Unit tests of backup kinds: words and VERSION_CONTROL, bad words refused.
#include "dupo/backup_kind.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace {

// Checks the choice of a backup kind against tables of a word and a VERSION_CONTROL value, where
// nullopt means unset. The fixture saves the variable, each row sets its own value, and TearDown
// puts the saved one back. Bad words run as death tests, with this routine giving the exit status
// they expect.
[[noreturn]] void exit_as_usage_error() { std::exit(1); }

// Sets or unsets VERSION_CONTROL for one test and restores it afterwards.
class version_control_test : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_name = "dupo";
    // The text is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv. When the variable is unset, saved stays empty and TearDown unsets it again.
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
  // Rows with both a word and a control show that the word wins: "none" with "t" gives
  // backup_none. An empty word falls through to the variable, as a null one does.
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
    // A bad word ends the run before a kind comes back.
    EXPECT_EXIT((void)choose_backup_type("backup type", r.word, exit_as_usage_error),
                testing::ExitedWithCode(1),
                testing::Matcher<const std::string&>(r.message + valid));
  }
}

}  // namespace
