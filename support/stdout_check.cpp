#include "support/stdout_check.hpp"

#include <cerrno>
#include <cstdio>
#include <stdio_ext.h>
#include <unistd.h>

#include "support/error.hpp"

void check_stdout_at_exit() {
  // Runs from the exit sequence. Calling exit() again from here is undefined,
  // and report_error would flush the stream this routine has just closed, so
  // a failure is written without touching stdout and ends the run with
  // _exit. The flag keeps a second registration from closing stdout twice.
  static bool checked = false;
  if (checked) return;
  checked = true;

  bool had_error = std::ferror(stdout) != 0;
  // A write error seen earlier is reported even when the failed flush left
  // the buffer empty: the bytes were lost all the same.
  if (__fpending(stdout) == 0 && !had_error) return;

  int errnum = 0;
  if (std::fclose(stdout) != 0)
    errnum = errno;
  else if (!had_error)
    return;

  report_error_stdout_closed(errnum, "%s", "write error");
  _exit(1);
}
