// Backup kinds and backup names of files that the copy tool replaces: a
// simple backup adds a fixed suffix, a numbered one ".~N~" with N one above
// the highest number already present in the directory. Every name is fitted
// to the directory's limit on name length, with rules of their own for
// short (8.3) names.
#pragma once

#include <string>
#include <string_view>

enum backup_type { backup_none, backup_simple, backup_existing, backup_numbered };

// Suffix of simple backups; "~" until the driver installs another.
extern std::string plain_backup_suffix;

// The kind named by `word`, an exact word or a prefix that selects only one
// kind, case-sensitively: none/off, simple/never, existing/nil, numbered/t.
// A null or empty word defers to VERSION_CONTROL (context "$VERSION_CONTROL")
// and, when that is unset or empty, gives backup_existing. An invalid or
// ambiguous word is reported under `context` with the valid words, and
// `die_routine` (the usage-error exit, which must not return) is called.
backup_type choose_backup_type(const char* context, const char* word, void (*die_routine)());

// The name under which `file` (the destination as the engine names it, with
// its directory part) is kept before it is replaced. A numbered name scans
// the file's directory; an unreadable directory holds no numbered backups.
// A numbered name that is already taken (on short names an older backup's
// number may not read back) gives way to the next free number, so no
// backup is replaced; "" when no free numbered name fits. A simple name
// that had to be shortened to fit may be another file's: "" when something
// is there already. Each directory
// is read once per run; later names come from what was read and from
// backup_index_refresh.
// REQUIRES: kind != backup_none.
std::string make_backup_name(const char* file, backup_type kind);

// make_backup_name for `file`, a single component of the directory open as
// `directory_fd` (a ':' or '\' in it is part of the name): the scan, the
// name limit and the test for a taken name go through the descriptor. The
// result is a component of the same directory.
std::string make_backup_name_at(int directory_fd, const char* file, backup_type kind);

// The numbering's record of a directory read earlier in the run, brought
// up to date at the end of one file's copy with the names the copy may
// have made or taken away: its destination, and its backup (which a
// failure renames back). Later numbers then come out as a new scan would
// give them. The names are as make_backup_name_at takes them, or, with
// AT_FDCWD, as make_backup_name does. The name is copied: the caller's
// may live in storage that moves before the copy ends (the walk's list of
// names grows when a directory is entered).
class backup_index_refresh {
 public:
  backup_index_refresh(int directory_fd, const char* name, const std::string& backup_name,
                       backup_type kind)
      : directory_fd_(directory_fd),
        name_(kind == backup_none ? "" : name),
        backup_name_(backup_name),
        kind_(kind) {}
  backup_index_refresh(const backup_index_refresh&) = delete;
  backup_index_refresh& operator=(const backup_index_refresh&) = delete;
  ~backup_index_refresh();

 private:
  int directory_fd_;
  std::string name_;
  const std::string& backup_name_;  // empty while no backup is made
  backup_type kind_;
};

// Reports that `file` cannot be backed up because no free name fits.
void report_no_backup_name(const char* file);

// The highest backup number of `base` among the entries of `directory`, 0
// when there is none or the directory cannot be read.
int highest_backup_number(const char* base, const char* directory);

// The number of directory entry `entry` as a backup of `base`, whose first
// `base_length` characters are compared with ASCII letters folded to one
// case; a shortened spelling of the base is accepted. 0 when `entry` is no
// numbered backup of it; so is a number too large to be followed by another.
// For base foo:
//   foo.~3~ => 3    FOO.~4~ => 4    foo3~ => 3    foo.3~ => 3
//   fo.~5~  => 5    f1~     => 1    foo.~3~x => 0 foo~ => 0
//   foo.~~  => 0    bar.~9~ => 0
int backup_number_of(const char* base, const char* entry, std::size_t base_length);

// Appends `suffix` to the last component of `name`, or fits it within the
// limit on name length of the directory holding the name (pathconf
// _PC_NAME_MAX; a negative answer counts as 255). `mark` stands for a
// suffix that does not fit.
void fit_backup_suffix(std::string& name, std::string_view suffix, char mark);

// fit_backup_suffix with the limit `name_max` given. Above 12, a name too
// long for the suffix ends in `mark` instead. At 12 or below, names are
// 8 characters, a dot and 3 of extension. Examples (mark '~'):
//   limit 255: foo.c + .~1~     => foo.c.~1~     foo.c + ~  => foo.c~
//              253 letters + .~1~ => 253 letters + ~
//              255 letters + ~  => 254 letters + ~
//   limit 12:  foo.c + ~        => foo.c~        readme.txt + ~ => readme.tx~
//              foo + ~          => foo~          makefile + ~   => makefil~
//              foo + .~1~       => foo.~1~       foo.c + .~1~   => foo.c1~
//              readme.txt + .~2~ => readme.t2~   readme.txt + .~10~ => readme.10~
//              readme.txt + .~100~ => read100~   foo.c + .~123~ => foo123~
//              d/foo + ~        => d/foo~        (the directory part stays)
void fit_backup_suffix_within(std::string& name, std::string_view suffix, char mark,
                              long name_max);

// fit_backup_suffix_within for a name that is a single component.
void fit_component(std::string& base, std::string_view suffix, char mark, long name_max);
