// Backup names chosen for a file: simple or numbered, free and fitted.
#include "dupo/backup.hpp"

#include <fcntl.h>

#include <cassert>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "dupo/backup_names.hpp"
#include "dupo/backup_place.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

// `file` with `suffix` fitted to `name_max`, its directory's limit.
std::string with_suffix(const backup_place& at, std::string_view suffix, long name_max) {
  std::string name = at.file;
  if (at.directory_fd == AT_FDCWD) {
    fit_backup_suffix_within(name, suffix, '~', name_max);
  } else {
    fit_component(name, suffix, '~', name_max);
  }
  return name;
}

std::string numbered_name(const backup_place& at, int number, long name_max) {
  return with_suffix(at, ".~" + std::to_string(number) + "~", name_max);
}

// A fitted short name can be an older backup whose number does not read
// back: x.12~ is backup 2 of x.12 and also its simple backup. Renaming onto
// it would lose that backup, so later numbers are tried while the name is
// taken. Fitting may swallow the number: a name too long for any suffix
// gets the same name for every number, so a repeated name ends the search.
// Returns "" when no free name fits.
std::string free_numbered_name(const backup_place& at, int number) {
  const long name_max = name_limit_at(at);
  std::string previous;
  for (int tries = 0; tries < 1000; ++tries) {
    std::string name = numbered_name(at, number, name_max);
    if (name == previous) return {};
    if (!name_taken(at, name.c_str())) return name;
    if (number == INT_MAX) return {};
    previous = std::move(name);
    ++number;
  }
  return {};
}

// The simple backup name. One that had to be shortened to fit is shared
// by every name with the same leading part, so what is there already may
// be another file's or another file's backup: it is never replaced, and ""
// says that no name fits.
std::string simple_name(const backup_place& at, std::string_view suffix) {
  std::string name = with_suffix(at, suffix, name_limit_at(at));
  const std::size_t file_length = std::strlen(at.file);
  const bool fitted = name.size() != file_length + suffix.size() ||
                      name.compare(0, file_length, at.file) != 0 ||
                      name.compare(file_length, std::string::npos, suffix) != 0;
  if (fitted && name_taken(at, name.c_str())) return {};
  return name;
}

std::string backup_name_of(const backup_place& at, backup_type kind, std::string_view suffix,
                           backup_numbering& numbering) {
  assert(kind != backup_none);
  if (kind != backup_simple) {
    const int highest = numbering.known_highest(at);
    if (kind == backup_numbered || highest > 0) return free_numbered_name(at, highest + 1);
  }
  return simple_name(at, suffix);
}

}  // namespace

std::string make_backup_name(const char* file, backup_type kind, std::string_view suffix,
                             backup_numbering& numbering) {
  return backup_name_of(backup_place{AT_FDCWD, file}, kind, suffix, numbering);
}

std::string make_backup_name_at(int directory_fd, const char* file, backup_type kind,
                                std::string_view suffix, backup_numbering& numbering) {
  return backup_name_of(backup_place{directory_fd, file}, kind, suffix, numbering);
}

void report_no_backup_name(const char* file) {
  report_error(0, 0, "cannot backup %s: every backup name that fits is taken", quote_name(file));
}
