// The one diagnostic routine of every tool, and the name it prefixes.
#pragma once

// The running tool's short name; the main routine sets it first thing.
extern const char* tool_name;

// Sets tool_name from the first command-line word, or to `own_name` when
// that word is missing (a program may be started with no words at all) or
// empty. An empty first word is replaced by `own_name` in `argv` too, so
// that the option parser's messages carry the name as well.
//   {"dupo", ...} => dupo    {"", ...} => own_name    {} => own_name
void set_tool_name(int argc, char** argv, const char* own_name);

// Flushes standard output, then writes "<tool_name>: <message>" to standard
// error, followed by ": <strerror(errnum)>" when errnum is not 0, and a
// newline. Exits with `status` when it is not 0; returns otherwise, with
// errno as it was, so that a caller can still act on the failure it just
// reported. Errors writing standard error are ignored.
//   report_error(0, 0, "cannot stat %s", "`a'")  => "dupo: cannot stat `a'"
//   report_error(0, ENOENT, "%s", "b")           => "dupo: b: No such file or directory"
void report_error(int status, int errnum, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Registers the routine that clears a status line standing on standard
// error (null for none), so that nothing else written to the terminal runs
// into it. report_error clears it first; every other writer of questions
// and verbose lines calls clear_status_line before writing.
void set_status_line_clearer(void (*clearer)());
void clear_status_line();

// Tells report_error that standard output has been closed, so that it no
// longer flushes it. Only the exit-time check of standard output calls this.
void note_stdout_closed();
