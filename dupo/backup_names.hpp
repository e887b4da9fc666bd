// The text of backup names: a suffix fitted to a limit on name length, with
// rules of their own for short (8.3) names, and the number a directory
// entry reads back as. Nothing here looks at the file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The number of directory entry `entry` as a backup of `base`, whose first
// `base_length` characters are compared with ASCII letters folded to one
// case; a shortened spelling of the base is accepted. 0 when `entry` is no
// numbered backup of it; so is a number too large to be followed by another.
// For base foo:
//   foo.~3~ => 3    FOO.~4~ => 4    foo3~ => 3    foo.3~ => 3
//   fo.~5~  => 5    f1~     => 1    foo.~3~x => 0 foo~ => 0
//   foo.~~  => 0    bar.~9~ => 0
[[nodiscard]] int backup_number_of(const char* base, const char* entry, std::size_t base_length);

// Appends `suffix` to the last component of `name` within the limit on name
// length `name_max`. Above 12, a name too long for the suffix ends in
// `mark` instead. At 12 or below, names are 8 characters, a dot and 3 of
// extension. Examples (mark '~'):
//   limit 255: foo.c + .~1~     => foo.c.~1~     foo.c + ~  => foo.c~
//              253 letters + .~1~ => 253 letters + ~
//              255 letters + ~  => 254 letters + ~
//   limit 12:  foo.c + ~        => foo.c~        readme.txt + ~ => readme.tx~
//              foo + ~          => foo~          makefile + ~   => makefil~
//              foo + .~1~       => foo.~1~       foo.c + .~1~   => foo.c1~
//              readme.txt + .~2~ => readme.t2~   readme.txt + .~10~ => readme.10~
//              readme.txt + .~100~ => read100~   foo.c + .~123~ => foo123~
//              d/foo + ~        => d/foo~        (the directory part stays)
void fit_backup_suffix_within(std::string& name, std::string_view suffix, char mark, long name_max);

// fit_backup_suffix_within for a name that is a single component.
void fit_component(std::string& base, std::string_view suffix, char mark, long name_max);
