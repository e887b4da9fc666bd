// The status line of --progress: while standard error is a terminal, one
// line, redrawn at most ten times a second, tells how far the whole run has
// got (files and bytes done, the rate of the last few seconds, and where
// the run's total is known, its share done and the time left; a tree's
// files are counted ahead of its copy) and ends in the name of the file being
// copied. It is cleared before anything else is written to the terminal;
// when the run ends it gives way to a one-line summary.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Turns the line on when standard error is a terminal; otherwise nothing
// is ever shown.
void start_progress();

// Sets the run's total from its source operands, before any is copied:
// each is looked at once (following a link only with `follow_links`). A
// regular file adds itself and its size. A directory to be entered
// (`descend`) adds the files of its tree, counted from its listings alone
// (count_tree_files; links below count as files with `follow_below`), and
// leaves the bytes unknown. A special file leaves the total unknown. Does
// nothing while the line is off. A failed look counts as nothing: that
// operand fails later.
void progress_plan_sources(int count, char* const* sources, bool follow_links, bool follow_below,
                           bool descend);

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

// The run is over: the line is cleared and the summary written to standard
// error in its place. Does nothing while the line is off.
void finish_progress();

// What the line and the summary are made of. Separate from the drawing so
// that the texts can be checked.
struct progress_figures {
  unsigned long long files_done = 0;
  unsigned long long bytes_done = 0;
  double seconds = 0;  // since the start
  const char* name = "";
  off_t file_size = 0;
  unsigned long long file_bytes = 0;  // of the current file
  bool total_known = false;           // of files; of bytes too with bytes_total_known
  bool bytes_total_known = false;
  unsigned long long files_total = 0;
  unsigned long long bytes_total = 0;
  double rate = -1;  // bytes a second lately; below 0, the average is shown
};

// The rate of the last few seconds, from a small ring of (time, bytes)
// samples: a slow start or a pause long past no longer weighs on it.
class recent_rate {
 public:
  // The run stood at `bytes` after `seconds`; times only grow.
  void add(double seconds, unsigned long long bytes);
  // Bytes a second between the oldest sample in the window and the newest;
  // below 0 until two samples span some time.
  double bytes_per_second() const;

  static constexpr double window_seconds = 3;

 private:
  struct sample {
    double seconds;
    unsigned long long bytes;
  };
  static constexpr std::size_t capacity = 64;
  sample samples_[capacity] = {};
  std::size_t oldest_ = 0;
  std::size_t count_ = 0;
};

// The line as it is drawn, without the terminal's controls, `width` columns
// at most. The name's control characters show as '?'; a name too long for
// what is left keeps its end behind an ellipsis ("…" where the charset is
// UTF-8, else "..."), cut between characters, never inside one.
//   total known:   "3/10 files  3.0 MiB/9.0 MiB  33%  1.0 MiB/s  6.0s left  a/b"
//   files known:   "3/10 files  30%  3.0 MiB  1.0 MiB/s  tree/b"
//   total unknown: "2 files  3.0 MiB  1.0 MiB/s  a/b"
//   ... and for a large file: "0 files  40.0 MiB  20.0 MiB/s  file 40%  3.0s left  big"
//   a long name at width 40: "2 files  3.0 MiB  1.0 MiB/s  …/IMG_0007.jpg"
std::string format_progress_line(const progress_figures& figures, std::size_t width, bool utf8);

// The summary left when the run ends.
//   (3 files, 27 MiB, 2 s) => "copied 3 files, 27.0 MiB in 2.0s (13.5 MiB/s)"
std::string format_progress_summary(const progress_figures& figures);
