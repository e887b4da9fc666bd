#include "support/error.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* tool_name = "";

namespace {

void write_diagnostic(int errnum, const char* format, std::va_list arguments) {
  std::fprintf(stderr, "%s: ", tool_name);
  std::vfprintf(stderr, format, arguments);
  if (errnum != 0) std::fprintf(stderr, ": %s", std::strerror(errnum));
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void report_error(int status, int errnum, const char* format, ...) {
  // Normal output written earlier must come out before the diagnostic.
  std::fflush(stdout);
  std::va_list arguments;
  va_start(arguments, format);
  write_diagnostic(errnum, format, arguments);
  va_end(arguments);
  if (status != 0) std::exit(status);
}

void report_error_stdout_closed(int errnum, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  write_diagnostic(errnum, format, arguments);
  va_end(arguments);
}
