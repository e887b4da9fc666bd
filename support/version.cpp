// The version text shared by the three tools.
#include "support/version.hpp"

const char* const corvale_version = CORVALE_VERSION;

void print_version(std::FILE* stream, const char* command_name, const char* package,
                   const char* version, const char* authors) {
  std::fprintf(stream, "%s (%s) %s\n", command_name, package, version);
  std::fprintf(stream, "Written by %s.\n", authors);
  std::fputs("\n", stream);
  std::fputs("Copyright (C) 2026 the corvale developers.\n", stream);
  std::fputs(
      "Free software under the MIT licence: see LICENSE, or share/doc/corvale/copyright "
      "once installed.\n"
      "There is NO warranty, to the extent permitted by law.\n",
      stream);
}
