// Unit tests of the exit-time check of standard output.
#include "support/stdout_check.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/error.hpp"
#include "tests/test_helpers.hpp"

namespace {

struct exit_case {
  const char* label;
  child_stdout where;
  void (*body)();
  int status;
  const char* err;
};

TEST(check_stdout_at_exit, reports_lost_output_once) {
  const exit_case cases[] = {
      {"buffered output on a full device", child_stdout::full_device,
       [] { std::fputs("pending", stdout); }, 1, "t: write error: No space left on device\n"},
      {"nothing written", child_stdout::full_device, [] {}, 0, ""},
      {"written and flushed to a file", child_stdout::captured,
       [] {
         std::fputs("done", stdout);
         std::fflush(stdout);
       },
       0, ""},
      // The failed flush empties the buffer, but the bytes are lost all the same.
      {"earlier flush failed", child_stdout::full_device,
       [] {
         std::fputs("lost", stdout);
         std::fflush(stdout);
       },
       1, "t: write error\n"},
      // The diagnostic's own flush fails first; the exit check still reports.
      {"exit through a diagnostic", child_stdout::full_device,
       [] {
         std::fputs("lost", stdout);
         report_error(0, 0, "bad operand");
       },
       1, "t: bad operand\nt: write error\n"},
  };
  for (const exit_case& row : cases) {
    SCOPED_TRACE(row.label);
    child_result child = run_in_child(
        [&] {
          // Twice, as a careless main routine might: the second must be harmless.
          std::atexit(check_stdout_at_exit);
          std::atexit(check_stdout_at_exit);
          row.body();
          std::exit(0);
        },
        row.where);
    EXPECT_EQ(child.status, row.status);
    EXPECT_EQ(child.err, row.err);
  }
}

TEST(check_stdout_at_exit, replaces_a_failure_status) {
  child_result child = run_in_child(
      [] {
        std::atexit(check_stdout_at_exit);
        std::fputs("pending", stdout);
        std::exit(3);
      },
      child_stdout::full_device);
  EXPECT_EQ(child.status, 1);
  EXPECT_EQ(child.err, "t: write error: No space left on device\n");
}

TEST(check_stdout_at_exit, keeps_output_that_reaches_its_file) {
  child_result child = run_in_child([] {
    std::atexit(check_stdout_at_exit);
    std::fputs("kept", stdout);
    std::exit(0);
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.out, "kept");
}

}  // namespace
