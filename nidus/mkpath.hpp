// Creating directories: one at a time, or every missing one along a path.
// Each function but set_directory_mode reports its failures itself
// (standard error, names quoted) and hands back only whether it succeeded.
//
// The working directory never changes: directories are made and reached
// through held directory descriptors. A directory that already exists is
// reached as named, symbolic links followed; one this run made is opened
// without following links and checked to be the one made (type, device,
// inode, owner, and that it is new: could_be_made_since) before anything is
// done to it or below it.
#pragma once

#include <sys/types.h>

#include <ctime>

#include "support/unique_fd.hpp"

// What a directory found at the name of one just made shows of its age.
struct found_directory {
  bool birth_recorded = false;
  struct timespec birth {};
  bool listed = false;  // its entries could be read
  bool empty = false;   // and there were none
  nlink_t links = 0;
};

// Whether `found` could be a directory made at `before` or later (the file
// stamp clock, read just before the mkdirat), rather than an older one put
// at its name since. Where its file system records births, its birth time
// decides: no earlier than `before` cut to the granularity the birth time
// shows it was stored with (the largest power of ten nanoseconds its
// nanoseconds are a multiple of; two seconds when they are 0), since a file
// system cuts the times it stores down to its own granularity. Entries that
// appeared since, made by whoever may write it, then change nothing.
// Elsewhere it must have no entries (when it could be listed) and two links,
// or one where the file system does not count a directory's links.
//   birth 10.5,  before 10.4            => yes
//   birth 10.5,  before 10.5            => yes
//   birth 10.4,  before 10.5            => no
//   birth 10.0,  before 11.9            => yes (whole seconds stored)
//   birth 10.0,  before 12.1            => no
//   birth 10.11, before 10.119          => yes (10 ms stored)
//   no birth, empty,  2 links           => yes     no birth, unlisted, 2 links => yes
//   no birth, an entry                  => no      no birth, 3 links           => no
[[nodiscard]] bool could_be_made_since(const found_directory& found, const struct timespec& before);

// Creates the directory `name` relative to directory descriptor `dirfd`
// (AT_FDCWD for the working directory) with `mode` (the umask applies), or
// accepts it when it already exists as a directory (symbolic links
// followed). `shown_name` names it in messages. `created`, when given,
// receives whether this call made the directory. `made`, when given and
// the directory was made, receives a search-only descriptor of it.
// On failure prints "cannot create directory NAME" with the creation error
// (or that of examining what was made), "NAME exists but is not a
// directory", or (with `made`) "cannot create directory NAME: it was
// replaced after it was made", and returns false.
bool ensure_directory_at(int dirfd, const char* name, const char* shown_name, mode_t mode,
                         bool* created = nullptr, unique_fd* made = nullptr);

// ensure_directory_at for `name` relative to the working directory: its
// last component is made in the directory its other components name.
// Failing to open that directory prints "cannot create directory NAME"
// with the error.
bool ensure_directory(const char* name, const char* shown_name, mode_t mode,
                      bool* created = nullptr, unique_fd* made = nullptr);

// Whether build_directory_path tells of each directory it makes.
enum class made_lines {
  none,
  shown,  // each with report_made
};

// Writes the line for directory `shown_name` just made: "created directory
// NAME" with NAME quoted, on standard error as every diagnostic.
void report_made(const char* shown_name);

// Gives the directory open as `fd` (search-only will do) `mode`. Returns 0,
// or -1 with errno set.
int set_directory_mode(int fd, mode_t mode);

// Creates every missing directory of `path`, each with exactly `mode` (the
// umask is 0 meanwhile), walking from the root of its canonical absolute
// form (cwd prepended, "." dropped, ".." removing the component before it,
// nothing looked up). With made_lines::shown, each directory made is
// reported (report_made) with its quoted canonical name. An existing
// directory `path` is success with no output. It stops at the first
// component that fails; directories made before stay. The umask is the
// caller's again on return. `reached`, when given, receives on success a
// search-only descriptor of the directory `path` names: the one the walk
// made or entered last, or `path` opened as named when it existed.
// Returns false on failure, after a diagnostic: "PATH exists but is not a
// directory" (the caller's path or a canonical prefix), "cannot create
// directory PREFIX", "cannot create directory PREFIX: it was replaced after
// it was made", "cannot chdir to directory, PREFIX" (a component or root
// that could not be opened; the wording is older than the descriptors), or
// "cannot create directory PATH" with ENAMETOOLONG when the canonical form
// does not fit.
//   a/b         (cwd /w, neither exists) => makes /w/a, then /w/a/b
//   a/../b      (cwd /w, a missing)      => makes /w/b only
//   nowhere/..  (cwd /w)                 => nothing made: /w exists
//   . or an existing directory           => nothing made, no output
//   f           (cwd /w, f a file)       => "`f' exists but is not a directory"
//   f/b         (cwd /w, f a file)       => "`/w/f' exists but is not a directory"
bool build_directory_path(const char* path, mode_t mode, made_lines lines,
                          unique_fd* reached = nullptr);
