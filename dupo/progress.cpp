// The --progress status line: figures kept as data is copied, the line
// formatted and drawn on the terminal, cleared before other output, and a
// summary when the run ends.
#include "dupo/progress.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dupo/place.hpp"
#include "dupo/tree_count.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

namespace progress_detail {
bool shown = false;
}  // namespace progress_detail

namespace {

// Without the run's total, files at least this large get their own share
// done and time left.
constexpr off_t large_file = 8 << 20;
constexpr double redraw_interval = 0.1;

progress_figures figures;
recent_rate lately;
std::string current_name;
timespec start_time{};
double last_draw = 0;
bool line_on_screen = false;

// Asked before and after every file: the coarse clock, read without entering
// the kernel at a fraction of the cost, is fine enough for redraws a tenth
// of a second apart and for rates over seconds.
constexpr clockid_t progress_clock = CLOCK_MONOTONIC_COARSE;

double seconds_since_start() {
  timespec now{};
  clock_gettime(progress_clock, &now);
  return static_cast<double>(now.tv_sec - start_time.tv_sec) +
         static_cast<double>(now.tv_nsec - start_time.tv_nsec) / 1e9;
}

std::size_t terminal_width() {
  const std::size_t columns = terminal_columns(STDERR_FILENO);
  return columns > 0 ? columns : 80;
}

void put_text(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void clear_line() {
  if (!line_on_screen) return;
  line_on_screen = false;
  put_text("\r\033[K");
}

void draw(double now) {
  last_draw = now;
  figures.seconds = now;
  lately.add(now, figures.bytes_done);
  figures.rate = lately.bytes_per_second();
  figures.name = current_name.c_str();
  // One column stays free, so the line never wraps.
  const std::string line = format_progress_line(figures, terminal_width() - 1, charset_is_utf8());
  line_on_screen = true;
  put_text("\r" + line + "\033[K");
}

void draw_when_due() {
  const double now = seconds_since_start();
  if (now - last_draw >= redraw_interval) draw(now);
}

// Sizes with one decimal in binary units.
std::string size_text(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
  }
  return text;
}

// "4.2s" below ten seconds, then "42s", "1m12s", "2h03m07s".
std::string duration_text(double seconds) {
  char text[48];
  if (seconds < 9.95) {
    std::snprintf(text, sizeof text, "%.1fs", seconds < 0 ? 0.0 : seconds);
    return text;
  }
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%llus", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%llum%02llus", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lluh%02llum%02llus", whole / 3600, whole / 60 % 60,
                  whole % 60);
  }
  return text;
}

std::string files_text(unsigned long long files) {
  return std::to_string(files) + (files == 1 ? " file" : " files");
}

double average_rate(const progress_figures& f) {
  return f.seconds > 0 ? static_cast<double>(f.bytes_done) / f.seconds : 0;
}

double rate_of(const progress_figures& f) { return f.rate >= 0 ? f.rate : average_rate(f); }

// "45%" for `done` of `total`.
std::string percent_text(unsigned long long done, unsigned long long total) {
  if (done > total) done = total;
  return std::to_string(total > 0 ? done * 100 / total : 100) + "%";
}

// "  1m12s left" for `bytes_left` at `rate` bytes a second; nothing before
// a rate is known.
std::string time_left_text(unsigned long long bytes_left, double rate) {
  if (rate <= 0) return "";
  return "  " + duration_text(static_cast<double>(bytes_left) / rate) + " left";
}

// "  file 40%  3.0s left" for a large file, else nothing.
std::string large_file_text(const progress_figures& f, double rate) {
  if (f.file_size < large_file) return "";
  const auto size = static_cast<unsigned long long>(f.file_size);
  const unsigned long long done = f.file_bytes < size ? f.file_bytes : size;
  return "  file " + percent_text(done, size) + time_left_text(size - done, rate);
}

// "3/10 files"; never fewer found than done, as files may be added to a
// tree after it was counted.
std::string files_of_total_text(const progress_figures& f) {
  const unsigned long long total = f.files_total > f.files_done ? f.files_total : f.files_done;
  return std::to_string(f.files_done) + "/" + files_text(total);
}

// Everything on the line before the name.
std::string figures_text(const progress_figures& f) {
  const double rate = rate_of(f);
  const std::string rate_text = size_text(rate) + "/s";
  const std::string bytes_text = size_text(static_cast<double>(f.bytes_done));
  if (!f.total_known)
    return files_text(f.files_done) + "  " + bytes_text + "  " + rate_text +
           large_file_text(f, rate);
  if (!f.bytes_total_known)
    return files_of_total_text(f) + "  " + percent_text(f.files_done, f.files_total) + "  " +
           bytes_text + "  " + rate_text + large_file_text(f, rate);
  const unsigned long long bytes_left = f.bytes_done < f.bytes_total ? f.bytes_total - f.bytes_done
                                                                     : 0;
  // A run of empty files moves by files alone.
  const std::string share = f.bytes_total > 0 ? percent_text(f.bytes_done, f.bytes_total)
                                              : percent_text(f.files_done, f.files_total);
  return files_of_total_text(f) + "  " + bytes_text + "/" +
         size_text(static_cast<double>(f.bytes_total)) + "  " + share + "  " + rate_text +
         time_left_text(bytes_left, rate);
}

// The name as its characters are shown, each a column, controls as '?'.
std::vector<std::string> shown_characters(const char* name, bool utf8) {
  std::vector<std::string> characters;
  const std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i < length;) {
    const name_unit unit = next_name_unit(name + i, length - i, utf8);
    characters.emplace_back(unit.control ? std::string("?") : std::string(name + i, unit.length));
    i += unit.length;
  }
  return characters;
}

// The name in `room` columns: whole, or its end behind the ellipsis, or
// nothing when not even that fits.
std::string fitted_name(const char* name, std::size_t room, bool utf8) {
  const std::vector<std::string> characters = shown_characters(name, utf8);
  const std::string ellipsis = utf8 ? "\u2026" : "...";
  const std::size_t ellipsis_columns = utf8 ? 1 : 3;
  std::size_t first = 0;
  std::string text;
  if (characters.size() > room) {
    if (room <= ellipsis_columns) return "";
    first = characters.size() - (room - ellipsis_columns);
    text = ellipsis;
  }
  for (std::size_t i = first; i < characters.size(); ++i) text += characters[i];
  return text;
}

}  // namespace

std::string format_progress_line(const progress_figures& f, std::size_t width, bool utf8) {
  std::string line = figures_text(f);
  // The figures are ASCII: a byte is a column.
  if (line.size() >= width) return line.substr(0, width);
  const std::string separator = "  ";
  if (width - line.size() <= separator.size()) return line;
  const std::string name = fitted_name(f.name, width - line.size() - separator.size(), utf8);
  if (!name.empty()) line += separator + name;
  return line;
}

std::string format_progress_summary(const progress_figures& f) {
  return "copied " + files_text(f.files_done) + ", " +
         size_text(static_cast<double>(f.bytes_done)) + " in " + duration_text(f.seconds) + " (" +
         size_text(average_rate(f)) + "/s)";
}

void recent_rate::add(double seconds, unsigned long long bytes) {
  // Older than the window goes, but for one sample to measure from.
  while (count_ >= 2 && seconds - samples_[oldest_].seconds > window_seconds) {
    oldest_ = (oldest_ + 1) % capacity;
    --count_;
  }
  if (count_ == capacity) {
    oldest_ = (oldest_ + 1) % capacity;
    --count_;
  }
  samples_[(oldest_ + count_) % capacity] = sample{seconds, bytes};
  ++count_;
}

double recent_rate::bytes_per_second() const {
  if (count_ < 2) return -1;
  const sample& first = samples_[oldest_];
  const sample& last = samples_[(oldest_ + count_ - 1) % capacity];
  const double span = last.seconds - first.seconds;
  if (span <= 0) return -1;
  return static_cast<double>(last.bytes - first.bytes) / span;
}

void start_progress() {
  if (progress_detail::shown || !isatty(STDERR_FILENO)) return;
  progress_detail::shown = true;
  clock_gettime(progress_clock, &start_time);
  set_status_line_clearer(clear_line);
  std::atexit(clear_line);
}

void progress_plan_sources(int count, char* const* sources, bool follow_links, bool follow_below,
                           bool descend) {
  if (!progress_detail::shown) return;
  figures.files_total = 0;
  figures.bytes_total = 0;
  bool bytes_known = true;
  for (int i = 0; i < count; ++i) {
    struct stat status;
    if (::fstatat(AT_FDCWD, sources[i], &status, no_follow_at_flag(follow_links)) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      ++figures.files_total;
      figures.bytes_total += static_cast<unsigned long long>(status.st_size);
    } else if (S_ISDIR(status.st_mode) && descend) {
      figures.files_total += count_tree_files(AT_FDCWD, sources[i], follow_links, follow_below);
      bytes_known = false;
    } else if (!S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode)) {
      return;  // what it holds is not known before it is copied
    }
  }
  figures.total_known = true;
  figures.bytes_total_known = bytes_known;
}

void progress_begin_file(const char* name, off_t size) {
  if (!progress_detail::shown) return;
  current_name = name;
  figures.file_size = size;
  figures.file_bytes = 0;
  draw_when_due();
}

void progress_end_file() {
  if (progress_detail::shown) ++figures.files_done;
}

void progress_detail::add_bytes(std::size_t count) {
  figures.bytes_done += count;
  figures.file_bytes += count;
  draw_when_due();
}

void finish_progress() {
  if (!progress_detail::shown) return;
  figures.seconds = seconds_since_start();
  clear_line();
  // Verbose lines written earlier come out before the summary.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", tool_name, format_progress_summary(figures).c_str());
  std::fflush(stderr);
}
