// The one diagnostic routine of every tool, and the name it prefixes.
#pragma once

// The running tool's short name; the main routine sets it first thing.
extern const char* tool_name;

// Flushes standard output, then writes "<tool_name>: <message>" to standard
// error, followed by ": <strerror(errnum)>" when errnum is not 0, and a
// newline. Exits with `status` when it is not 0; returns otherwise. Errors
// writing standard error are ignored.
void report_error(int status, int errnum, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same line as report_error, without touching standard output and
// without exiting: for the exit-time check, after standard output is closed.
void report_error_stdout_closed(int errnum, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
