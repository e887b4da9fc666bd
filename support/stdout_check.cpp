// The exit-time check of standard output.
#include "support/stdout_check.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "platform/platform.hpp"
#include "support/error.hpp"

void check_stdout_at_exit() {
  // The flag keeps a second registration from closing stdout twice.
  static bool checked = false;
  if (checked) return;
  checked = true;

  bool had_error = std::ferror(stdout) != 0;
  // A write error seen earlier is reported even when the failed flush left
  // the buffer empty: the bytes were lost all the same.
  if (stream_pending_bytes(stdout) == 0 && !had_error) return;

  int close_result = std::fclose(stdout);
  int errnum = close_result != 0 ? errno : 0;
  note_stdout_closed();
  if (close_result == 0 && !had_error) return;

  // This runs inside exit(), and calling exit() again from an exit handler
  // is undefined; so the diagnostic does not end the run, _exit does.
  report_error(0, errnum, "%s", "write error");
  _exit(1);
}
