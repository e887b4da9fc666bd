// Unit tests of start-up normalisation: short names and back-slashes, under
// the rules of the host they run on.
#include "support/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "tests/test_helpers.hpp"

namespace {

// Each row gives argv afterwards (word 0 the short name) under the POSIX
// rules, where no word changes, and under the DOS rules, where back-slashes
// in operands become '/'. The DOS rows run in dos_rules_tests.
TEST(normalise_command_line, rewrites_words_and_finds_the_short_name) {
  using words = std::vector<std::string>;
  struct row {
    words input;
    bool posixly_correct;
    words posix;
    words dos;
  };
  const row rows[] = {
      {{"C:\\BIN\\DUPO.EXE"}, false, {"C:\\BIN\\DUPO"}, {"DUPO"}},
      {{"A:dupo.exe"}, false, {"A:dupo"}, {"dupo"}},
      {{"my.tool.exe"}, false, {"my"}, {"my"}},
      {{"erado"}, false, {"erado"}, {"erado"}},
      {{"/usr/local/bin/nidus"}, false, {"nidus"}, {"nidus"}},
      {{"./bin.d/dupo"}, false, {"dupo"}, {"dupo"}},
      {{"dupo", "a\\b", "c\\d"}, false, {"dupo", "a\\b", "c\\d"}, {"dupo", "a/b", "c/d"}},
      {{"erado", "x\\..\\..\\etc"}, false, {"erado", "x\\..\\..\\etc"}, {"erado", "x/../../etc"}},
      {{"dupo", "--suffix=\\x", "-S\\x", "a\\b"}, false,
       {"dupo", "--suffix=\\x", "-S\\x", "a\\b"}, {"dupo", "--suffix=\\x", "-S\\x", "a/b"}},
      {{"dupo", "-S", "\\x"}, false, {"dupo", "-S", "\\x"}, {"dupo", "-S", "/x"}},
      {{"dupo", "--", "-a\\b"}, false, {"dupo", "--", "-a\\b"}, {"dupo", "--", "-a/b"}},
      {{"dupo", "-\\", "--", "--", "-\\"}, false, {"dupo", "-\\", "--", "--", "-\\"},
       {"dupo", "-\\", "--", "--", "-/"}},
      // POSIXLY_CORRECT rewrites every word only where back-slashes separate.
      {{"dupo", "--suffix=\\x", "-S\\x", "a\\b"}, true,
       {"dupo", "--suffix=\\x", "-S\\x", "a\\b"}, {"dupo", "--suffix=/x", "-S/x", "a/b"}},
      // The flags start afresh: the row before set them.
      {{"dupo", "-S\\x"}, false, {"dupo", "-S\\x"}, {"dupo", "-S\\x"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(joined(r.input) + (r.posixly_correct ? " (POSIXLY_CORRECT)" : ""));
    std::vector<std::string> storage = r.input;
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);

    const char* short_name =
        normalise_command_line(static_cast<int>(r.input.size()), argv.data(), r.posixly_correct);
    EXPECT_EQ(argv[0], short_name);
    std::vector<std::string> result(argv.begin(), argv.end() - 1);
    EXPECT_EQ(result, startup_folds_back_slashes() ? r.dos : r.posix);
  }

  char* empty[] = {nullptr};
  EXPECT_STREQ(normalise_command_line(0, empty, false), "");
}

// This runner links the start-up entry too, so it has run before main.
TEST(normalise_startup, ran_before_main) {
  EXPECT_EQ(default_open_mode(), open_mode::binary);
  EXPECT_TRUE(device_emulation_enabled("/dev/zero"));
  EXPECT_TRUE(device_emulation_enabled("/dev/full"));
  EXPECT_EQ(stat_features, 0x3E);
}

}  // namespace
