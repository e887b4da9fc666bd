// Unit tests of the --progress texts: figures, units, times, the file name
// and the width it must fit, and the summary.
#include "dupo/progress.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/locale_guard.hpp"

namespace {

constexpr unsigned long long mib = 1 << 20;

progress_figures unknown_total(unsigned long long files, unsigned long long bytes, double seconds,
                               const char* name, off_t file_size = 0,
                               unsigned long long file_bytes = 0) {
  progress_figures f;
  f.files_done = files;
  f.bytes_done = bytes;
  f.seconds = seconds;
  f.name = name;
  f.file_size = file_size;
  f.file_bytes = file_bytes;
  return f;
}

progress_figures known_total(unsigned long long files, unsigned long long files_total,
                             unsigned long long bytes, unsigned long long bytes_total,
                             double seconds, const char* name) {
  progress_figures f = unknown_total(files, bytes, seconds, name);
  f.total_known = true;
  f.bytes_total_known = true;
  f.files_total = files_total;
  f.bytes_total = bytes_total;
  return f;
}

// A tree's total: its files counted, its bytes not.
progress_figures files_total(unsigned long long files, unsigned long long total,
                             unsigned long long bytes, double seconds, const char* name,
                             off_t file_size = 0, unsigned long long file_bytes = 0) {
  progress_figures f = unknown_total(files, bytes, seconds, name, file_size, file_bytes);
  f.total_known = true;
  f.files_total = total;
  return f;
}

progress_figures with_rate(progress_figures f, double rate) {
  f.rate = rate;
  return f;
}

TEST(format_progress_line, figures_of_the_run) {
  struct row {
    progress_figures figures;
    std::string line;
  };
  const row rows[] = {
      {unknown_total(2, 3 * mib, 3, "a/b"), "2 files  3.0 MiB  1.0 MiB/s  a/b"},
      {unknown_total(1, 500, 1, "f", 500, 500), "1 file  500 B  500 B/s  f"},
      {unknown_total(0, 0, 0, "f"), "0 files  0 B  0 B/s  f"},
      // Without the run's total, a large file gets its own share and time.
      {unknown_total(0, 40 * mib, 2, "big", 100 * mib, 40 * mib),
       "0 files  40.0 MiB  20.0 MiB/s  file 40%  3.0s left  big"},
      {unknown_total(0, 1 * mib, 1, "big", 10ll << 30, 1 * mib),
       "0 files  1.0 MiB  1.0 MiB/s  file 0%  2h50m39s left  big"},
      {unknown_total(0, 0, 0, "big", 100 * mib, 0), "0 files  0 B  0 B/s  file 0%  big"},
      // With it, the run's share and time left.
      {known_total(3, 10, 3 * mib, 9 * mib, 3, "a/b"),
       "3/10 files  3.0 MiB/9.0 MiB  33%  1.0 MiB/s  6.0s left  a/b"},
      {known_total(1, 1, 5ull << 30, 5ull << 30, 64, "x"),
       "1/1 file  5.0 GiB/5.0 GiB  100%  80.0 MiB/s  0.0s left  x"},
      {known_total(2, 4, 0, 0, 1, "a"), "2/4 files  0 B/0 B  50%  0 B/s  a"},
      // A file that grew since it was looked at never takes the share past 100%.
      {known_total(1, 2, 12 * mib, 9 * mib, 12, "g"),
       "1/2 files  12.0 MiB/9.0 MiB  100%  1.0 MiB/s  0.0s left  g"},
      // A tree: the files done of those counted, and their share.
      {files_total(3, 10, 3 * mib, 3, "t/b"), "3/10 files  30%  3.0 MiB  1.0 MiB/s  t/b"},
      {files_total(0, 0, 0, 0, "t/b"), "0/0 files  100%  0 B  0 B/s  t/b"},
      {files_total(1, 2, 40 * mib, 2, "t/big", 100 * mib, 40 * mib),
       "1/2 files  50%  40.0 MiB  20.0 MiB/s  file 40%  3.0s left  t/big"},
      // Files added after the count never show more done than found.
      {files_total(12, 10, 0, 1, "t/n"), "12/12 files  100%  0 B  0 B/s  t/n"},
      // The recent rate, where there is one, in place of the average, for
      // the rate and the time left.
      {with_rate(known_total(3, 10, 3 * mib, 9 * mib, 30, "a"), 2.0 * mib),
       "3/10 files  3.0 MiB/9.0 MiB  33%  2.0 MiB/s  3.0s left  a"},
      {with_rate(unknown_total(0, 0, 10, "s"), 0), "0 files  0 B  0 B/s  s"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(format_progress_line(r.figures, 200, true), r.line);
  }
}

TEST(format_progress_line, the_name_fits_the_width_and_keeps_its_end) {
  // A UTF-8 terminal shows what the UTF-8 locale prints.
  const in_locale utf8_terminal(utf8_locale);
  if (!utf8_terminal.ok()) GTEST_SKIP() << no_utf8_locale;
  // "2 files  3.0 MiB  1.0 MiB/s" is 27 columns; the name comes after two more.
  struct row {
    const char* name;
    std::size_t width;
    bool utf8;
    std::string line;
  };
  const std::string head = "2 files  3.0 MiB  1.0 MiB/s";
  const row rows[] = {
      {"photos/2026/holiday/IMG_0007.jpg", 200, true, head + "  photos/2026/holiday/IMG_0007.jpg"},
      {"photos/2026/holiday/IMG_0007.jpg", 61, true, head + "  photos/2026/holiday/IMG_0007.jpg"},
      {"photos/2026/holiday/IMG_0007.jpg", 60, true, head + "  \u2026otos/2026/holiday/IMG_0007.jpg"},
      {"photos/2026/holiday/IMG_0007.jpg", 43, true, head + "  \u2026/IMG_0007.jpg"},
      {"photos/2026/holiday/IMG_0007.jpg", 45, false, head + "  .../IMG_0007.jpg"},
      // Characters of several bytes count as one column and stay whole.
      {"\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xe5\x86\x99\xe7\x9c\x9f.jpg", 37, true,
       head + "  \u2026/\xe5\x86\x99\xe7\x9c\x9f.jpg"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 32, true, head + "  \u2026\xc3\xa9\xc3\xa9"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 34, true, head + "  \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      // Too narrow for any of the name, then for all the figures.
      {"name", 30, true, head},
      {"name", 32, false, head},
      {"name", 29, true, head},
      {"name", 10, true, "2 files  3"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.width));
    const std::string line =
        format_progress_line(unknown_total(2, 3 * mib, 3, r.name), r.width, r.utf8);
    EXPECT_EQ(line, r.line);
  }
}

TEST(format_progress_line, controls_in_a_name_show_as_question_marks) {
  // A UTF-8 terminal shows what the UTF-8 locale prints.
  const in_locale utf8_terminal(utf8_locale);
  if (!utf8_terminal.ok()) GTEST_SKIP() << no_utf8_locale;
  struct row {
    std::string name;
    bool utf8;
    std::string shown;
  };
  const row rows[] = {
      {"a\nb\033[2J", true, "a?b?[2J"},
      {"\033]0;owned\a", true, "?]0;owned?"},
      {"x\x9b" "2Jy\x7f", true, "x?2Jy?"},
      {"x\xc2\x9b" "2Jy", true, "x?2Jy"},
      {"x\xc2\x9b" "2Jy", false, "x?2Jy"},
      {"\xc2\xa9", true, "\xc2\xa9"},
      // An 8-bit terminal would obey the middle byte of this character.
      {"\xe6\x97\xa5", false, "\xe6?\xa5"},
      {"\xe6\x97\xa5", true, "\xe6\x97\xa5"},
      // A character the locale does not print is escaped in messages, so it
      // is no column of its own here either.
      {"a\xe2\x80\xa8" "b", true, "a?b"},
      {"a\xe2\x80\xa8" "b", false, "a\xe2?\xa8" "b"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.name));
    const std::string line =
        format_progress_line(unknown_total(0, 0, 0, r.name.c_str()), 200, r.utf8);
    EXPECT_EQ(line, "0 files  0 B  0 B/s  " + r.shown);
  }
  // A cut never leaves half of an encoded control behind.
  const std::string cut = format_progress_line(
      unknown_total(0, 0, 0, "\xc2\x9b\xc2\x9b\xc2\x9b\xc2\x9b"), 24, true);
  EXPECT_EQ(cut, "0 files  0 B  0 B/s  \u2026??");
}

// The rate is that of the last few seconds: a slow start, then a fast
// stretch, then a stop, each seen as it is once the window has passed.
TEST(recent_rate, follows_the_last_seconds) {
  struct row {
    double seconds;
    unsigned long long bytes;
    double rate;  // bytes a second afterwards; -1: none yet
  };
  const row rows[] = {
      {0, 0, -1},
      {0, 0, -1},  // no time spanned
      {1, 1 * mib, 1.0 * mib},
      {10, 1 * mib, 0},            // nothing since 1 s
      {11, 31 * mib, 30.0 * mib},  // the slow start is out of the window
      {12, 61 * mib, 30.0 * mib},
      {13, 91 * mib, 30.0 * mib},
      {16, 91 * mib, 0},  // stopped for a whole window
  };
  recent_rate rate;
  for (const row& r : rows) {
    SCOPED_TRACE(r.seconds);
    rate.add(r.seconds, r.bytes);
    EXPECT_DOUBLE_EQ(rate.bytes_per_second(), r.rate);
  }
}

// Many samples inside one window: the oldest are dropped, the rate stays
// that of the span kept.
TEST(recent_rate, keeps_a_small_ring) {
  recent_rate rate;
  for (int step = 0; step <= 1000; ++step)
    rate.add(step * 0.01, static_cast<unsigned long long>(step) * mib);
  EXPECT_NEAR(rate.bytes_per_second(), 100.0 * mib, 1e-3 * mib);
}

TEST(format_progress_summary, files_bytes_time_and_rate) {
  struct row {
    progress_figures figures;
    std::string summary;
  };
  const row rows[] = {
      {unknown_total(3, 27 * mib, 2, ""), "copied 3 files, 27.0 MiB in 2.0s (13.5 MiB/s)"},
      {unknown_total(1, 500, 0, ""), "copied 1 file, 500 B in 0.0s (0 B/s)"},
      {unknown_total(1234, 6012954214ull, 72, ""),
       "copied 1234 files, 5.6 GiB in 1m12s (79.6 MiB/s)"},
      {unknown_total(0, 0, 3725, ""), "copied 0 files, 0 B in 1h02m05s (0 B/s)"},
      {unknown_total(2, 2048, 9.94, ""), "copied 2 files, 2.0 KiB in 9.9s (206 B/s)"},
      {unknown_total(2, 0, 9.96, ""), "copied 2 files, 0 B in 10s (0 B/s)"},
      {unknown_total(2, 0, 59.6, ""), "copied 2 files, 0 B in 1m00s (0 B/s)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.summary);
    EXPECT_EQ(format_progress_summary(r.figures), r.summary);
  }
}

}  // namespace
