// Creating directories: one at a time, or every missing one along a path.
// Both report each failure themselves (standard error, names quoted) and
// hand back only whether they succeeded.
#pragma once

#include <sys/types.h>

// Creates the directory `name` with `mode` (the umask applies), or accepts
// it when it already exists as a directory (symbolic links followed).
// `shown_name` names it in messages. `created`, when given, receives whether
// this call made the directory.
// On failure prints "cannot create directory NAME" with the creation error,
// or "NAME exists but is not a directory", and returns false.
bool ensure_directory(const char* name, const char* shown_name, mode_t mode,
                      bool* created = nullptr);

// Creates every missing directory of `path`, each with exactly `mode` (the
// umask is 0 meanwhile), walking from the root of its canonical absolute
// form (cwd prepended, "." dropped, ".." removing the component before it,
// nothing looked up). With `verbose_format` (a format taking one %s), each
// directory made is reported with its quoted canonical name. An existing
// directory `path` is success with no output.
// The walk changes into each component in turn when the working directory
// can be saved, else it names each by its full canonical prefix. It stops at
// the first component that fails; directories made before stay. The umask
// and the working directory are the caller's again on return.
// Returns false on failure, after a diagnostic: "PATH exists but is not a
// directory" (the caller's path or a canonical prefix), "cannot create
// directory PREFIX", "cannot chdir to directory, PREFIX", "cannot create
// directory PATH" with ENAMETOOLONG when the canonical form does not fit, or
// the diagnostic of a failed return to the saved working directory. In the
// last case `working_dir_lost`, when given, is set to true (it is left alone
// otherwise): relative names no longer mean what the caller meant.
//   a/b     (cwd /w, neither exists) => makes /w/a, then /w/b
//   a/../b  (cwd /w, a missing)      => makes /w/b only
//   . or an existing directory       => nothing made, no output
//   f/b     (cwd /w, f a file)       => "`/w/f' exists but is not a directory"
bool build_directory_path(const char* path, mode_t mode, const char* verbose_format,
                          bool* working_dir_lost = nullptr);
