// The --progress status line: figures kept as data is copied, the line
// formatted and drawn on the terminal, cleared before other output.
#include "dupo/progress.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "support/error.hpp"

namespace progress_detail {
bool shown = false;
}  // namespace progress_detail

namespace {

// Files at least this large get the percentage and the time left.
constexpr off_t large_file = 8 << 20;
constexpr double redraw_interval = 0.1;
constexpr std::size_t line_room = 1024;

progress_figures figures;
std::string current_name;
timespec start_time{};
double last_draw = 0;
bool line_on_screen = false;

double seconds_since_start() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start_time.tv_sec) +
         static_cast<double>(now.tv_nsec - start_time.tv_nsec) / 1e9;
}

std::size_t terminal_width() {
  const std::size_t columns = terminal_columns(STDERR_FILENO);
  return columns > 0 ? columns : 80;
}

void put_text(const char* text, std::size_t length) {
  std::fwrite(text, 1, length, stderr);
  std::fflush(stderr);
}

void clear_line() {
  if (!line_on_screen) return;
  line_on_screen = false;
  static const char erase[] = "\r\033[K";
  put_text(erase, sizeof erase - 1);
}

void draw(double now) {
  last_draw = now;
  figures.seconds = now;
  figures.name = current_name.c_str();
  char line[line_room + 8] = "\r";
  // One column stays free, so the line never wraps.
  format_progress_line(figures, terminal_width() - 1, line + 1, line_room);
  std::strcat(line, "\033[K");
  line_on_screen = true;
  put_text(line, std::strlen(line));
}

void draw_when_due() {
  const double now = seconds_since_start();
  if (now - last_draw >= redraw_interval) draw(now);
}

// Sizes with one decimal in binary units.
std::string size_text(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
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

std::string duration_text(double seconds) {
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

void format_progress_line(const progress_figures& f, std::size_t width, char* out,
                          std::size_t out_size) {
  const double rate = f.seconds > 0 ? static_cast<double>(f.bytes_done) / f.seconds : 0;
  std::string line = std::to_string(f.files_done) + (f.files_done == 1 ? " file  " : " files  ") +
                     size_text(static_cast<double>(f.bytes_done)) + "  " + size_text(rate) + "/s  ";
  if (f.file_size >= large_file) {
    const auto size = static_cast<unsigned long long>(f.file_size);
    const unsigned long long done = f.file_bytes < size ? f.file_bytes : size;
    line += std::to_string(done * 100 / size) + "% ";
    line += rate > 0 ? duration_text(static_cast<double>(size - done) / rate) : "-:--";
    line += " left  ";
  }
  // A name may hold anything; control characters would move the cursor.
  for (const char* c = f.name; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    line += byte < 0x20 || byte == 0x7f ? '?' : *c;
  }
  std::size_t length = line.size();
  if (width < length) {
    length = width;
    // Not inside a character of several bytes.
    while (length > 0 && (static_cast<unsigned char>(line[length]) & 0xc0) == 0x80) --length;
  }
  if (length >= out_size) length = out_size - 1;
  std::memcpy(out, line.data(), length);
  out[length] = '\0';
}

void start_progress() {
  if (progress_detail::shown || !isatty(STDERR_FILENO)) return;
  progress_detail::shown = true;
  clock_gettime(CLOCK_MONOTONIC, &start_time);
  set_status_line_clearer(clear_line);
  std::atexit(clear_line);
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
