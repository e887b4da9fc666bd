// The first steps of every tool's main routine.
#include "support/tool_start.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"
#include "support/error.hpp"
#include "support/stdout_check.hpp"

void start_tool(int argc, char** argv, const char* own_name) {
  set_tool_name(argc, argv, own_name);
  select_host_locale();
  std::atexit(check_stdout_at_exit);
  // Where output is not read as it comes, a buffer that holds a whole help
  // text means it is written in one call, at the exit check, which can then
  // tell why a write failed.
  static char buffer[1 << 16];
  if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}
