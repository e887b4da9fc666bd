// dupo --progress, run as a whole program with standard error on a
// pseudo-terminal and its data calls slowed so that the line is drawn.
#include "tests/harness.hpp"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

class dupo_progress : public scratch_test {
 protected:
  // Three chunks of data, each moved by one slowed call.
  void SetUp() override {
    scratch_test::SetUp();
    write_file("big", std::string(9 << 20, 'x'));
  }

  run_result slowed(std::vector<std::string> args, bool terminal, std::string input = "") const {
    run_request request;
    request.error_is_tty = terminal;
    request.input = std::move(input);
    request.library_faults = {"sendfile:delay=150:path=" + path("dir/big")};
    return run("dupo", std::move(args), request);
  }

  static const std::string erase;  // the return and erase-line controls
};

const std::string dupo_progress::erase = "\r\033[K";

TEST_F(dupo_progress, the_line_shows_the_figures_and_is_cleared_at_the_end) {
  make_dir("dir");
  const run_result result = slowed({"--progress", "big", "dir"}, true);
  EXPECT_EQ(result.status, 0) << result.terminal;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  const std::string& shown = result.terminal;
  ASSERT_GE(shown.size(), erase.size());
  EXPECT_EQ(shown.substr(shown.size() - erase.size()), erase) << shown;
  // Every drawing starts at the line's beginning and erases what was left.
  const std::regex line(
      "\r0 files  [0-9.]+ (B|KiB|MiB)  [0-9.]+ (B|KiB|MiB|GiB)/s  [0-9]+% [0-9]+:[0-9]{2} left  "
      "big\033\\[K");
  std::smatch found;
  EXPECT_TRUE(std::regex_search(shown, found, line)) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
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
    EXPECT_NE(shown.rfind(" files  ", at), std::string::npos) << "no line before it: " << shown;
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

}  // namespace
