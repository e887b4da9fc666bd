// The seam for the controls that the tools' DOS platform library offered
// beyond POSIX, and for the host details the rest of the code must not
// depend on (how to open a directory only to enter it and reach it again
// through that descriptor, how wide a terminal is, how many bytes a stream
// still buffers, how a routine runs before main, which locale the tools
// run in). Code outside platform/ reaches them only through this header and
// never tests which host it runs on; another host means another platform
// file. On a POSIX host the library computes every status field, makes no
// text/binary difference, provides /dev/zero and /dev/full itself, has no
// drive designators and lists every directory entry, so most controls here
// are recorded settings that change nothing.
//
// The path rules belong to the host too: platform/linux.cpp has '/' as its
// only separator and no drive prefixes; platform/dos_test_platform.cpp, a
// test-only host, has the DOS rules ('/' and '\' separate, "C:" begins a
// drive prefix) so that the code which serves them is run and checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Whether `c` separates the components of a path name on this host.
//   POSIX: '/'        DOS: '/' and '\'
bool is_path_separator(char c);

// Length of the drive prefix that `name` begins with, 0 when it has none.
//   POSIX: always 0   DOS: "C:x" => 2, "C:" => 2, ":x" => 0, "" => 0
std::size_t drive_prefix_length(const char* name);

// Whether `name` is a drive designator alone ("C:"), which stands for that
// drive's current directory. Never on a host without drives.
bool is_bare_drive(const char* name);

// Whether start-up turns back-slashes in operands into '/': only where a
// back-slash separates anyway. Where it is an ordinary character of a name,
// rewriting it would make the tools act on names nobody gave them.
bool startup_folds_back_slashes();

// The status-feature word a program of this short name runs with: 0x3E,
// narrowed by the mask of its row in the platform's feature table (names
// compared without regard to case).
//   dupo => 0x34    ERADO => 0x34    nidus => 0x3E
std::uint16_t stat_features_for(const char* short_name);

// Status-feature flag word: a set bit lets the library skip computing that
// part of a file's status (0x01 inode numbers ... 0x20 write bit of an open
// descriptor). POSIX stat always computes everything, so nothing reads it.
extern std::uint16_t stat_features;

// Default open mode for files opened without an explicit mode. POSIX makes no
// difference between the two, so the setting is only recorded.
enum class open_mode { text, binary };
void set_default_open_mode(open_mode mode);
open_mode default_open_mode();

// Switches one stream to binary mode; a no-op where streams are always
// byte for byte.
void set_stream_binary(std::FILE* stream);

// Turns on the library's emulation of a device name ("/dev/zero",
// "/dev/full"). The host has both devices, so the request is recorded only.
// Returns true when the name is one the library can emulate.
bool enable_device_emulation(const char* device);
bool device_emulation_enabled(const char* device);

// Whether names on this host may begin with a drive designator such as "C:"
// that selects a per-drive current directory. The routines below serve
// such names; the tools reach them only for a name with a drive prefix.
bool host_has_drives();

// The drive that is current, as a value for return_to_drive.
int current_drive();

// Makes the drive of `name`'s prefix current, which makes that drive's own
// current directory the working directory. Returns 0, or -1 with errno set
// (EINVAL when `name` has no drive prefix, or the error of changing to the
// drive's directory).
int change_to_drive_of(const char* name);

// Makes `drive` (a value of current_drive) current again, with its own
// current directory. Returns 0, or -1 with errno set.
int return_to_drive(int drive);

// Opens the root directory that canonical name `canonical` begins at ("/",
// or the root of its drive, "C:/"), with open flags `flags`. Returns the
// descriptor, or -1 with errno set.
int open_root_of(const char* canonical, int flags);

// The status of the root directory, the one a recursive removal refuses
// (on a host with drives, the root of the current drive). Returns 0, or -1
// with errno set.
int root_directory_status(struct stat* status);

// Removes directory `name`, relative to the working directory, in the one
// way this host lets a directory go by itself, as erado's -d asks.
//   POSIX: unlink refuses every directory, for every user, root included,
//   so it is rmdir: an empty directory only (ENOTEMPTY otherwise)
// Returns 0, or -1 with errno set.
int unlink_directory(const char* name);

// Longest path name the canonicaliser produces, terminator included.
constexpr std::size_t platform_path_max = 4096;

// Canonicalises `name` into `out` (room for `out_size` bytes): a relative
// name gets the current directory in front (on a host with drives, that of
// its drive, and the drive prefix is always there), separators become '/',
// runs of them fold into one, "." components are dropped and each ".."
// removes the component before it. Only the current directory is
// consulted; no component is looked up.
// Returns 0 on success. On failure returns -1 with errno set (ENAMETOOLONG
// when the result would not fit, or the error of reading the current
// directory) and leaves `out` unspecified.
//   a/../b (cwd /w)  => /w/b
//   /x//y/./z/       => /x/y/z
//   /..              => /
//   a\b (cwd /)      => POSIX: /a\b    DOS (cwd c:/): c:/a/b
int canonicalise_path(const char* name, char* out, std::size_t out_size);

// The open flag that gives a descriptor good only for searching a directory
// (changing into it), so that entering needs search permission alone, as
// changing into it by name does.
extern const int search_only_open_flag;

// The *at-call flag that makes an empty name mean the file the descriptor
// itself is open on, so that a search-only descriptor can take the calls
// that have such a flag.
extern const int empty_name_at_flag;

// Room for any name path_of_descriptor writes, terminator included.
constexpr std::size_t descriptor_path_max = 32;

// Writes into `out` a name that reaches the very file `fd` is open on, for
// the calls that take neither a descriptor nor empty_name_at_flag (a
// search-only descriptor takes no attribute calls of its own).
void path_of_descriptor(int fd, char (&out)[descriptor_path_max]);

// The absolute name by which the host reaches the file open as `fd`, as
// its kernel reports it (no component of it a link). False with errno set
// when there is none to report.
bool kernel_name_of_descriptor(int fd, std::string& name);

// Whether `name` opens for reading as the file of `device` and `inode` for
// a process with the credentials of user `uid`: primary group `gid` and
// the `group_count` supplementary groups at `groups`. Asked in a child
// that takes on those credentials for good, sharing this process's memory
// while this process waits for it, so that this process's own credentials
// never change and nothing of it is copied. False when it does not open as
// that file, or the credentials cannot be taken on (this process lacks the
// privilege), or no child can be made.
bool opens_for_user(uid_t uid, gid_t gid, const gid_t* groups, std::size_t group_count,
                    const char* name, dev_t device, ino_t inode);

// How many columns the terminal on descriptor `fd` shows; 0 when `fd` is
// not a terminal or its width is not known.
std::size_t terminal_columns(int fd);

// Selects the locale the tools run in, for every category: the user's, as
// the environment names it (LC_ALL, LC_CTYPE, LANG, ...), where the host
// offers locales; the C locale where it offers only that.
//   POSIX: the user's locale    DOS: the C locale
void select_host_locale();

// Whether the charset of the locale selected for character types is UTF-8,
// the one charset whose characters of several bytes the tools tell apart
// (to show the printable ones as they are, keep them whole and count the
// columns they take). Never on a host with the C locale alone.
//   POSIX: LANG=C.UTF-8 => true, LANG=C => false    DOS: always false
bool charset_is_utf8();

// The time now as file systems stamp what is made now: the coarse clock
// the host stamps new files from, which lags the fine one by up to a tick,
// so a fine reading taken before a file is made can be later than the
// file's own times. `now` is {0, 0} when the clock cannot be read.
void file_stamp_clock(struct timespec& now);

// The birth time of the file open as `fd` (search-only will do), where its
// file system records one: true with `birth` set; false when none is
// recorded or it cannot be asked.
[[nodiscard]] bool birth_time_of(int fd, struct timespec& birth);

// Bytes written to `stream` that it still holds in its buffer.
std::size_t stream_pending_bytes(std::FILE* stream);

// Registers `routine` to run once before main with the program's argument
// count and vector; used at namespace scope, once per routine. The loader
// calls each such entry, so nothing needs to name the routine.
#define PLATFORM_RUN_BEFORE_MAIN(routine)                                                     \
  namespace {                                                                                 \
  void routine##_before_main(int argc, char** argv, char** /*envp*/) { routine(argc, argv); } \
  [[gnu::used,                                                                                \
    gnu::section(".init_array")]] void (*routine##_entry)(int, char**,                        \
                                                          char**) = routine##_before_main;    \
  }

// The directory reader's flag for listing entries with the hidden attribute.
// POSIX listings always include every entry, so it is recorded only.
void set_list_hidden_entries(bool on);
bool list_hidden_entries();

// The signals this host has beyond the POSIX ones whose default action
// ends the process (here the stack fault of the coprocessor and the power
// failure).
std::span<const int> host_ending_signals();
