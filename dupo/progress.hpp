// The status line of --progress: while standard error is a terminal, one
// line, redrawn at most ten times a second, tells how many files and bytes
// are done, the rate and the file being copied; for a large file also how
// much of it is done and the time left. It is cleared before anything else
// is written to the terminal and at the end of the run.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Turns the line on when standard error is a terminal; otherwise nothing
// is ever shown.
void start_progress();

// The data of `name`, `size` bytes long, is about to be copied.
void progress_begin_file(const char* name, off_t size);
// The file begun last is copied.
void progress_end_file();

namespace progress_detail {
extern bool shown;
void add_bytes(std::size_t count);
}  // namespace progress_detail

// `count` more bytes of the current file are copied. Costs one test while
// the line is off, and a look at the clock while it is on.
inline void progress_add_bytes(std::size_t count) {
  if (progress_detail::shown) progress_detail::add_bytes(count);
}

// The line as it is drawn, without the terminal's controls, `width`
// columns at most. Separate from the drawing so that it can be checked.
//   (2 files, 3 MiB done, 1 MiB/s, "a/b")  => "2 files  3.0 MiB  1.0 MiB/s  a/b"
// and, for a large file, "45% 0:12 left" before the name.
struct progress_figures {
  unsigned long long files_done = 0;
  unsigned long long bytes_done = 0;
  double seconds = 0;                  // since the start
  const char* name = "";
  off_t file_size = 0;
  unsigned long long file_bytes = 0;   // of the current file
};
void format_progress_line(const progress_figures& figures, std::size_t width, char* out,
                          std::size_t out_size);
