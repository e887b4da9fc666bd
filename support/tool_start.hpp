// The first steps of every tool's main routine, in the one order they take.
#pragma once

// Sets tool_name (the first command-line word, or `own_name` when that is
// missing or empty), selects the user's locale for every category and
// registers the exit-time check of standard output.
void start_tool(int argc, char** argv, const char* own_name);
