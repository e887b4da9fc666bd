// Unit tests of the --progress line's text: figures, units, the file name
// and the width it must fit.
#include "dupo/progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string line_of(const progress_figures& figures, std::size_t width = 200) {
  char out[512];
  format_progress_line(figures, width, out, sizeof out);
  return out;
}

TEST(format_progress_line, figures_and_name) {
  struct row {
    progress_figures figures;
    std::size_t width;
    std::string line;
  };
  const row rows[] = {
      {{2, 3 << 20, 3, "a/b", 0, 0}, 200, "2 files  3.0 MiB  1.0 MiB/s  a/b"},
      {{1, 500, 1, "f", 500, 500}, 200, "1 file  500 B  500 B/s  f"},
      {{0, 0, 0, "f", 0, 0}, 200, "0 files  0 B  0 B/s  f"},
      // A large file: its share done and the time left at the rate so far.
      {{0, 40 << 20, 2, "big", 100 << 20, 40 << 20}, 200,
       "0 files  40.0 MiB  20.0 MiB/s  40% 0:03 left  big"},
      {{0, 1 << 20, 1, "big", 10ll << 30, 1 << 20}, 200,
       "0 files  1.0 MiB  1.0 MiB/s  0% 2:50:39 left  big"},
      // Cut to the width, never inside a character; controls shown as '?'.
      {{2, 3 << 20, 3, "a/b", 0, 0}, 10, "2 files  3"},
      {{0, 0, 0, "\xc3\xa9t\xc3\xa9", 0, 0}, 23, "0 files  0 B  0 B/s  \xc3\xa9"},
      {{0, 0, 0, "a\nb\033", 0, 0}, 200, "0 files  0 B  0 B/s  a?b?"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(line_of(r.figures, r.width), r.line);
  }
}

}  // namespace
