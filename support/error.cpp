// The diagnostic routine and the tool name it prefixes.
#include "support/error.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* tool_name = "";

namespace {

// Flushing a closed stream is undefined, so diagnostics after the exit check
// has closed standard output leave it alone.
bool stdout_closed = false;

void (*status_line_clearer)() = nullptr;

}  // namespace

void set_tool_name(int argc, char** argv, const char* own_name) {
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
    tool_name = argv[0];
    return;
  }
  // Lives for the whole run, as the argument vector does.
  static std::string own_copy;
  own_copy = own_name;
  tool_name = own_copy.c_str();
  if (argc > 0 && argv[0] != nullptr) argv[0] = own_copy.data();
}

void note_stdout_closed() { stdout_closed = true; }

void set_status_line_clearer(void (*clearer)()) { status_line_clearer = clearer; }

void clear_status_line() {
  if (status_line_clearer != nullptr) status_line_clearer();
}

void report_error(int status, int errnum, const char* format, ...) {
  const int saved_errno = errno;
  clear_status_line();
  // Normal output written earlier must come out before the diagnostic.
  if (!stdout_closed) std::fflush(stdout);
  std::fprintf(stderr, "%s: ", tool_name);
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  if (errnum != 0) std::fprintf(stderr, ": %s", std::strerror(errnum));
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (status != 0) std::exit(status);
  errno = saved_errno;
}
