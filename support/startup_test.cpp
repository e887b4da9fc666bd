// Unit tests of start-up normalisation: short names, back-slashes, status features.
#include "support/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "tests/test_helpers.hpp"

namespace {

TEST(normalise_command_line, rewrites_words_and_finds_the_short_name) {
  struct row {
    std::vector<std::string> words;
    bool posixly_correct;
    std::vector<std::string> expected;  // argv afterwards, word 0 the short name
  };
  const row rows[] = {
      {{"C:\\BIN\\DUPO.EXE"}, false, {"DUPO"}},
      {{"A:dupo.exe"}, false, {"dupo"}},
      {{"my.tool.exe"}, false, {"my"}},
      {{"erado"}, false, {"erado"}},
      {{"/usr/local/bin/nidus"}, false, {"nidus"}},
      {{"./bin.d/dupo"}, false, {"dupo"}},
      {{"dupo", "a\\b", "c\\d"}, false, {"dupo", "a/b", "c/d"}},
      {{"dupo", "--suffix=\\x", "-S\\x", "a\\b"}, false, {"dupo", "--suffix=\\x", "-S\\x", "a/b"}},
      {{"dupo", "-S", "\\x"}, false, {"dupo", "-S", "/x"}},
      {{"dupo", "--", "-a\\b"}, false, {"dupo", "--", "-a/b"}},
      {{"dupo", "-\\", "--", "--", "-\\"}, false, {"dupo", "-\\", "--", "--", "-/"}},
      {{"dupo", "--suffix=\\x", "-S\\x", "a\\b"}, true, {"dupo", "--suffix=/x", "-S/x", "a/b"}},
      // The flags start afresh: the row before set them.
      {{"dupo", "-S\\x"}, false, {"dupo", "-S\\x"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(joined(r.words) + (r.posixly_correct ? " (POSIXLY_CORRECT)" : ""));
    std::vector<std::string> storage = r.words;
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    argv.push_back(nullptr);

    const char* short_name =
        normalise_command_line(static_cast<int>(r.words.size()), argv.data(), r.posixly_correct);
    EXPECT_EQ(argv[0], short_name);
    std::vector<std::string> result(argv.begin(), argv.end() - 1);
    EXPECT_EQ(result, r.expected);
  }

  char* empty[] = {nullptr};
  EXPECT_STREQ(normalise_command_line(0, empty, false), "");
}

TEST(stat_features_for, table_rows_match_without_regard_to_case) {
  struct row {
    const char* name;
    unsigned expected;
  };
  const row rows[] = {
      {"dupo", 0x34}, {"DUPO", 0x34}, {"Erado", 0x34}, {"nidus", 0x3E},
      {"dup", 0x3E},  {"dupox", 0x3E}, {"", 0x3E},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(stat_features_for(r.name), r.expected);
  }
}

// This runner links the start-up entry too, so it has run before main.
TEST(normalise_startup, ran_before_main) {
  EXPECT_EQ(default_open_mode(), open_mode::binary);
  EXPECT_TRUE(device_emulation_enabled("/dev/zero"));
  EXPECT_TRUE(device_emulation_enabled("/dev/full"));
  EXPECT_EQ(stat_features, 0x3E);
}

}  // namespace
