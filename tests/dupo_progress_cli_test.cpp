// dupo --progress, run as a whole program with standard error on a
// pseudo-terminal and its data calls slowed so that the line is drawn.
#include "tests/harness.hpp"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// A name made to take over a terminal: a screen erase, a title, colours,
// through ESC, BEL, a raw C1 CSI and a UTF-8 encoded one. (No ';': the
// fault injector's entries end at one.)
const std::string hostile = "evil\033[2J\033]0 owned\a\x9b" "2J\xc2\x9b" "31mX";

class dupo_progress : public scratch_test {
 protected:
  // Three chunks of data, each moved by one slowed call.
  void SetUp() override {
    scratch_test::SetUp();
    write_file("big", std::string(9 << 20, 'x'));
  }

  run_result slowed(std::vector<std::string> args, bool terminal, std::string input = "",
                    const std::string& slowed_file = "dir/big", const char* locale = "C") const {
    run_request request;
    request.error_is_tty = terminal;
    request.input = std::move(input);
    request.library_faults = {"sendfile:delay=150:path=" + path(slowed_file)};
    request.env = {{"LC_ALL", locale}};
    return run("dupo", std::move(args), request);
  }

};

// The return and erase-line controls of the line.
const std::string erase = "\r\033[K";

// What reached the terminal holds no control of a name: no C1 byte, raw or
// encoded, no BEL, and no ESC but those of the line's own erase. The
// ellipsis of a UTF-8 charset is the one character beyond ASCII there.
void expect_no_foreign_controls(std::string shown) {
  for (std::size_t at; (at = shown.find("\u2026")) != std::string::npos;) shown.erase(at, 3);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    EXPECT_FALSE(c >= 0x80 && c <= 0x9f) << "byte " << i << " of " << testing::PrintToString(shown);
    if (c == 0x1b) {
      EXPECT_EQ(shown.compare(i, 3, "\033[K"), 0) << i << " of " << testing::PrintToString(shown);
    }
  }
  EXPECT_EQ(shown.find('\a'), std::string::npos);
}

TEST_F(dupo_progress, the_line_shows_the_run_and_leaves_a_summary) {
  struct row {
    std::vector<std::string> args;
    std::string line;     // one drawing, without its controls
    std::string summary;  // the last line on the terminal
  };
  const std::string rate = "[0-9.]+ (B|KiB|MiB|GiB)/s";
  const std::string time = "[0-9.]+s|[0-9]+m[0-9]{2}s";
  const row rows[] = {
      // The operands are plain files: the run's total is known.
      {{"--progress", "big", "small", "dir"},
       "[01]/2 files  [0-9.]+ (B|KiB|MiB)/9.0 MiB  [0-9]+%  " + rate + "(  (" + time +
           ") left)?  big",
       "dupo: copied 2 files, 9.0 MiB in (" + time + ") \\(" + rate + "\\)"},
      // A tree: its files counted ahead of the copy, its bytes not.
      {{"--progress", "-R", "tree", "dir"},
       "[0-2]/3 files  (0|33|66)%  [0-9.]+ (B|KiB|MiB)  " + rate + "  file [0-9]+%(  (" + time +
           ") left)?  tree/big",
       "dupo: copied 3 files, 9.0 MiB in (" + time + ") \\(" + rate + "\\)"},
  };
  write_file("small", "s");
  make_dir("tree");
  write_file("tree/big", std::string(9 << 20, 'x'));
  write_file("tree/small", "s");
  make_dir("tree/sub/deeper");
  write_file("tree/sub/deeper/f", "f");
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[1] + " " + r.args[2]);
    make_dir("dir");
    const std::string copy = r.args[1] == "-R" ? "dir/tree/big" : "dir/big";
    const run_result result = slowed(r.args, true, "", copy);
    EXPECT_EQ(result.status, 0) << result.terminal;
    EXPECT_EQ(result.out, "");
    const std::string& shown = result.terminal;
    // Every drawing starts at the line's beginning and erases what was left.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\r" + r.line + "\033\\[K"))) << shown;
    // The line is gone when the summary comes, and the summary is the end.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\r\033\\[K" + r.summary + "\r?\n$")))
        << shown;
    EXPECT_EQ(read_file(copy).size(), 9u << 20);
    std::filesystem::remove_all(path("dir"));
  }
}

// A question and a diagnostic come on a line of their own.
TEST_F(dupo_progress, the_line_is_cleared_before_a_question_or_a_message) {
  struct row {
    std::vector<std::string> args;
    std::string text;  // what follows the clearing
  };
  const row rows[] = {
      {{"--progress", "-i", "big", "small", "dir"}, "dupo: overwrite `dir/small'? "},
      {{"--progress", "big", "missing", "dir"}, "dupo: cannot stat `missing': "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    make_dir("dir");
    write_file("small", "new");
    write_file("dir/small", "old");
    const run_result result = slowed(r.args, true, "n\n");
    const std::string& shown = result.terminal;
    const std::size_t at = shown.find(r.text);
    ASSERT_NE(at, std::string::npos) << shown;
    ASSERT_GE(at, erase.size());
    EXPECT_EQ(shown.substr(at - erase.size(), erase.size()), erase) << shown;
    EXPECT_NE(shown.rfind("/9.0 MiB  ", at), std::string::npos) << "no line before it: " << shown;
    EXPECT_EQ(read_file("dir/small"), "old");
    std::filesystem::remove_all(path("dir"));
  }
}

TEST_F(dupo_progress, nothing_is_shown_when_standard_error_is_no_terminal) {
  make_dir("dir");
  const run_result result = slowed({"--progress", "big", "dir"}, false);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file("dir/big"), read_file("big"));
}

// A name's controls never reach the terminal, neither on the line (where
// they show as '?') nor in a message about the file, in either charset.
TEST_F(dupo_progress, a_hostile_name_never_reaches_the_terminal_raw) {
  write_file(hostile, std::string(9 << 20, 'h'));
  struct row {
    const char* locale;
    std::string ellipsis;  // before the end of the name, at 80 columns
  };
  const row rows[] = {{"C", "...2J?]0 owned"}, {"C.UTF-8", "\u2026"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.locale);
    make_dir("dir");
    // The copy into dir succeeds; the one into a missing directory fails
    // with a message naming the file.
    const run_result result = slowed({"--progress", hostile, "missing/"}, true, "",
                                     "dir/" + hostile, r.locale);
    EXPECT_EQ(result.status, 1);
    const run_result copied =
        slowed({"--progress", hostile, "dir"}, true, "", "dir/" + hostile, r.locale);
    EXPECT_EQ(copied.status, 0) << copied.terminal;
    EXPECT_NE(copied.terminal.find("?]0 owned??2J?31mX\033[K"), std::string::npos)
        << testing::PrintToString(copied.terminal);
    EXPECT_NE(copied.terminal.find(r.ellipsis), std::string::npos)
        << testing::PrintToString(copied.terminal);
    EXPECT_NE(result.terminal.find("evil\\033[2J\\033]0 owned\\a\\2332J\\302\\23331mX"), std::string::npos)
        << testing::PrintToString(result.terminal);
    expect_no_foreign_controls(result.terminal);
    expect_no_foreign_controls(copied.terminal);
    EXPECT_EQ(read_file("dir/" + hostile).size(), 9u << 20);
    std::filesystem::remove_all(path("dir"));
  }
}

}  // namespace
