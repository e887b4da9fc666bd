// Unit tests of yes/no replies: classification and line consumption.
#include "support/yesno.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/scratch.hpp"

namespace {

// Checks the reply rules at two levels: classify_reply directly on strings, and read_yes_no
// through a standard input reopened on a scratch file. The second table also looks at the
// character left after the last call, which shows that each call takes exactly one line.
TEST(classify_reply, first_character_decides) {
  struct row {
    const char* text;
    int expected;
  };
  const row rows[] = {
      {"y", 1}, {"Y", 1},  {"yes", 1}, {"yellow", 1}, {"n", 0},  {"N", 0},
      {"no", 0}, {"x", -1}, {"ok", -1}, {"", -1},     {" y", -1}, {"\xff", -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(classify_reply(r.text), r.expected);
  }
}

// Standard input reads `input` from a file for the length of one row.
class reply_input : public scratch_fixture {
 protected:
  // freopen keeps the same stdin object, so getchar inside read_yes_no reads the new file from its
  // start, without the end-of-file state of the row before.
  void feed(const std::string& input) {
    write_file("input", input);
    ASSERT_NE(std::freopen(path("input").c_str(), "r", stdin), nullptr);
  }
  // Standard input leaves the scratch file before the base class cleans up.
  void TearDown() override {
    EXPECT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    scratch_fixture::TearDown();
  }
};

TEST_F(reply_input, one_line_per_reply) {
  struct row {
    const char* label;
    std::string input;
    std::vector<bool> replies;  // successive calls
    // For "yes\nrest" the call stops after the newline, so 'r' is next.
    int next_char;              // what standard input holds afterwards
  };
  // 300 characters, more than the 127 that read_yes_no stores; the "n" line after it must still be
  // the second reply.
  const std::string long_yes = "y" + std::string(299, 'x');
  const row rows[] = {
      {"y", "y\n", {true}, EOF},
      {"Y", "Y\n", {true}, EOF},
      {"yes", "yes\nrest", {true}, 'r'},
      {"yellow", "yellow\n", {true}, EOF},
      {"blank then y", " y\n", {true}, EOF},
      {"mixed white space", "\t\v\f\r y\n", {true}, EOF},
      {"n", "n\n", {false}, EOF},
      {"no", "no\n", {false}, EOF},
      {"x", "x\n", {false}, EOF},
      {"ok", "ok\n", {false}, EOF},
      {"empty line", "\ny\n", {false, true}, EOF},
      {"end of input", "", {false, false}, EOF},
      {"y without newline", "y", {true, false}, EOF},
      {"300 characters", long_yes + "\nn\n", {true, false}, EOF},
      {"long line of no", std::string(300, 'n') + "y\ny\n", {false, true}, EOF},
      {"300 blanks then y", std::string(300, ' ') + "y\n", {true}, EOF},
      {"each call one line", "y\nn\ny\n", {true, false, true}, EOF},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    feed(r.input);
    for (std::size_t i = 0; i < r.replies.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(read_yes_no(), r.replies[i]);
    }
    EXPECT_EQ(std::getchar(), r.next_char);
  }
}

}  // namespace
