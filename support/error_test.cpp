// Unit tests of diagnostics and of memory exhaustion ending a run.
#include "support/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

#include "support/xalloc.hpp"
#include "tests/test_helpers.hpp"

namespace {

// Checks diagnostics and memory exhaustion by running the code under test in a child process and
// comparing its standard error and exit status with literal expectations. The child is needed
// because report_error exits on a non-zero status, and exhaustion has to end the run with status
// 1. The expected texts begin with "t: ", so they depend on tool_name being "t" there. The
// strdup_or_die test stays in the test process.
TEST(report_error, line_format_and_status) {
  struct row {
    const char* label;
    int status;
    int errnum;
    const char* expected;
  };
  const row rows[] = {
      {"no error number", 0, 0, "t: cannot frob `x' (2)\n"},
      {"with error number", 0, ENOENT, "t: cannot frob `x' (2): No such file or directory\n"},
      {"exits with status", 4, EACCES, "t: cannot frob `x' (2): Permission denied\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    child_result child =
        run_in_child([&] { report_error(r.status, r.errnum, "cannot frob %s (%d)", "`x'", 2); });
    EXPECT_EQ(child.err, r.expected);
    // With status 0 report_error returns and the child finishes normally with 0; the EACCES row
    // makes it exit with 4.
    EXPECT_EQ(child.status, r.status);
  }
}

TEST(report_error, flushes_standard_output_first) {
  child_result child = run_in_child(
      [] {
        std::fputs("before\n", stdout);
        report_error(0, 0, "diagnostic");
        std::fputs("after\n", stdout);
      },
      child_stdout::with_stderr);
  // Both streams arrive in one text, which shows their order. Without the flush in report_error, a
  // buffered "before" would come out after the diagnostic.
  EXPECT_EQ(child.err, "before\nt: diagnostic\nafter\n");
}

TEST(memory, exhaustion_ends_the_run) {
  struct row {
    const char* label;
    void (*provoke)();
  };
  const row rows[] = {
      {"out_of_memory", [] { out_of_memory(); }},
      // The handler a failed operator new calls, installed at load time.
      {"new-handler", [] {
         std::new_handler handler = std::get_new_handler();
         // With no handler installed the child writes nothing, and the comparison of its text
         // fails instead of a null call crashing it.
         if (handler != nullptr) handler();
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    child_result child = run_in_child(r.provoke);
    EXPECT_EQ(child.err, "t: memory exhausted\n");
    EXPECT_EQ(child.status, 1);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The nested #if matters: a preprocessor without __has_feature could not parse this call in the
// same condition as the defined() test.
#define CORVALE_UNDER_ASAN 1
#endif
#endif

TEST(memory, impossible_requests_end_the_run) {
#ifdef CORVALE_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator aborts on impossible sizes";
#else
  // Not a constant, so that the compiler cannot reject the request itself.
  volatile std::size_t impossible = SIZE_MAX / 2;
  const std::size_t huge = impossible;
  struct row {
    const char* label;
    std::function<void()> provoke;
  };
  const row rows[] = {
      {"alloc_or_die", [&] { (void)alloc_or_die(huge); }},  // ends the run before it returns
      {"realloc_or_die", [&] { (void)realloc_or_die(alloc_or_die(8), huge); }},
      {"operator new", [&] {
         // Kept in a volatile, so that the request cannot be optimised away.
         static char* volatile block;
         block = new char[huge];
         delete[] block;
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    child_result child = run_in_child(r.provoke);
    EXPECT_EQ(child.err, "t: memory exhausted\n");
    EXPECT_EQ(child.status, 1);
  }
#endif
}

TEST(memory, strdup_or_die_copies_with_terminator) {
  const char text[] = "a\\b c";
  char* copy = strdup_or_die(text);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  // The copy belongs to the caller and is released with free, so it has to come from the malloc
  // family.
  std::free(copy);
}

}  // namespace
