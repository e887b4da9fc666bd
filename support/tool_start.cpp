// The first steps of every tool's main routine.
#include "support/tool_start.hpp"

#include <clocale>
#include <cstdlib>

#include "support/error.hpp"
#include "support/stdout_check.hpp"

void start_tool(int argc, char** argv, const char* own_name) {
  set_tool_name(argc, argv, own_name);
  std::setlocale(LC_ALL, "");
  std::atexit(check_stdout_at_exit);
}
