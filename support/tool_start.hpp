// The first steps of every tool's main routine, in the one order they take.
#pragma once

// Sets tool_name (the first command-line word, or `own_name` when that is
// missing or empty), selects the host's locale for every category (the
// user's, where the host offers more than the C locale), registers the
// exit-time check of standard output and, where standard output is no
// terminal, gives it a 64 KiB buffer. Call it before anything is written.
void start_tool(int argc, char** argv, const char* own_name);
