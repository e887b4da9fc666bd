// Backup kinds from their words, backup numbers read from a directory, and
// suffixes fitted to the names a file system allows.
#include "dupo/backup.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dupo/backup_numbers.hpp"
#include "dupo/backup_text.hpp"
#include "support/argmatch.hpp"
#include "support/basename.hpp"
#include "support/dir_stream.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

std::string plain_backup_suffix = "~";

namespace {

const char* const backup_words[] = {"none",     "off", "simple",   "never",
                                    "existing", "nil", "numbered", "t",
                                    nullptr};
const backup_type backup_kinds[] = {backup_none,     backup_none,     backup_simple,
                                    backup_simple,   backup_existing, backup_existing,
                                    backup_numbered, backup_numbered};
static_assert(sizeof backup_words / sizeof backup_words[0] ==
              sizeof backup_kinds / sizeof backup_kinds[0] + 1);

backup_type look_up_backup_word(const char* context, const char* word, void (*die_routine)()) {
  const int index = match_argument_or_die(context, word, backup_words, backup_kinds,
                                          sizeof backup_kinds[0], die_routine);
  return backup_kinds[index];
}

long name_limit_of(const std::string& directory_part) {
  const long limit = pathconf(directory_part.empty() ? "." : directory_part.c_str(), _PC_NAME_MAX);
  return limit < 0 ? 255 : limit;
}

// Long names: the suffix when it fits, else `mark` in place of the last
// character that still fits.
void fit_long_name(std::string& base, std::string_view suffix, char mark, long name_max) {
  const auto limit = static_cast<std::size_t>(name_max);
  if (base.size() + suffix.size() <= limit) {
    base.append(suffix);
    return;
  }
  base.resize(std::min(base.size(), limit - 1));
  base.push_back(mark);
}

// 8.3 names: the suffix goes into the extension when it can, else into the
// name part; a suffix too long for either leaves only `mark`.
void fit_short_name(std::string& base, std::string_view suffix, char mark) {
  std::size_t dot = base.find('.');
  if (dot == std::string::npos && !suffix.empty() && suffix.front() == '.') {
    dot = base.size();
    base.push_back('.');
  }
  if (!suffix.empty() && suffix.front() == '.') suffix.remove_prefix(1);
  const bool has_dot = dot != std::string::npos;
  const std::size_t extension = has_dot ? base.size() - dot - 1 : 0;
  if (extension + suffix.size() > 3 && suffix.size() > 1 && suffix.front() == '~') {
    suffix.remove_prefix(1);
  }

  if (has_dot && suffix.size() <= 3) {
    if (extension + suffix.size() > 3) base.resize(dot + 1 + (3 - suffix.size()));
    base.append(suffix);
  } else if (suffix.size() < 8) {
    if (has_dot) base.resize(dot);
    base.resize(std::min(base.size(), 8 - suffix.size()));
    base.append(suffix);
  } else if (has_dot) {
    base.resize(dot + 1 + std::min<std::size_t>(extension, 2));
    base.push_back(mark);
  } else {
    base.resize(std::min<std::size_t>(base.size(), 7));
    base.push_back(mark);
  }
}

}  // namespace

backup_type choose_backup_type(const char* context, const char* word, void (*die_routine)()) {
  if (word != nullptr && *word != '\0') {
    return look_up_backup_word(context, word, die_routine);
  }
  const char* control = std::getenv("VERSION_CONTROL");
  if (control != nullptr && *control != '\0') {
    return look_up_backup_word("$VERSION_CONTROL", control, die_routine);
  }
  return backup_existing;
}

int backup_number_of(const char* base, const char* entry, std::size_t base_length) {
  if (fold_case(entry[0]) != fold_case(base[0])) return 0;
  std::size_t passed = 0;
  while (passed < base_length && entry[passed] != '\0' &&
         fold_case(entry[passed]) == fold_case(base[passed])) {
    ++passed;
  }
  const char* at = entry + passed;
  if (*at == '.') {
    ++at;
    if (*at == '~') ++at;
  }
  const char* const digits = at;
  while (is_digit(*at)) ++at;
  const auto count = static_cast<std::size_t>(at - digits);
  const int number = number_of_digits(std::string_view(digits, count));
  return at[0] == '~' && at[1] == '\0' ? number : 0;
}

int highest_backup_number(const char* base, const char* directory) {
  dir_stream listing(directory);
  if (listing.get() == nullptr) return 0;
  const std::size_t base_length = std::strlen(base);
  int highest = 0;
  while (const dirent* entry = readdir(listing.get())) {
    if (std::strlen(entry->d_name) < base_length) continue;
    highest = std::max(highest, backup_number_of(base, entry->d_name, base_length));
  }
  return listing.close() == 0 ? highest : 0;
}

void fit_component(std::string& base, std::string_view suffix, char mark, long name_max) {
  if (name_max > 12) {
    fit_long_name(base, suffix, mark, name_max);
  } else {
    fit_short_name(base, suffix, mark);
  }
}

void fit_backup_suffix_within(std::string& name, std::string_view suffix, char mark,
                              long name_max) {
  const std::size_t base_at = static_cast<std::size_t>(base_of_name(name.c_str()) - name.c_str());
  std::string base = name.substr(base_at);
  fit_component(base, suffix, mark, name_max);
  name.replace(base_at, std::string::npos, base);
}

void fit_backup_suffix(std::string& name, std::string_view suffix, char mark) {
  const std::size_t base_at = static_cast<std::size_t>(base_of_name(name.c_str()) - name.c_str());
  fit_backup_suffix_within(name, suffix, mark, name_limit_of(name.substr(0, base_at)));
}

namespace {

// Where a backup name is made: an operand's directory named by its
// directory part, or the directory of a descriptor, whose entries are single
// components.
struct backup_place {
  int directory_fd;  // AT_FDCWD for an operand
  const char* file;
};

// The directory's limit on the length of a name.
long name_limit_at(const backup_place& at) {
  if (at.directory_fd == AT_FDCWD)
    return name_limit_of(std::string(at.file, base_of_name(at.file)));
  const long limit = fpathconf(at.directory_fd, _PC_NAME_MAX);
  return limit < 0 ? 255 : limit;
}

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

bool name_taken(const backup_place& at, const std::string& name) {
  struct stat status;
  return fstatat(at.directory_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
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
    if (!name_taken(at, name)) return name;
    if (number == INT_MAX) return {};
    previous = std::move(name);
    ++number;
  }
  return {};
}

// The directory part of an operand's `file` followed by ".", the directory
// it is in.
std::string directory_of(const char* file) {
  return std::string(file, base_of_name(file)) + ".";
}

// The identity of the directory that holds `at.file`.
bool directory_identity(const backup_place& at, struct stat& status) {
  if (at.directory_fd == AT_FDCWD) return stat(directory_of(at.file).c_str(), &status) == 0;
  return fstat(at.directory_fd, &status) == 0;
}

// The name of `at.file` inside its directory.
const char* component_of(const backup_place& at) {
  return at.directory_fd == AT_FDCWD ? base_of_name(at.file) : at.file;
}

// Puts every entry of the directory that holds `at.file` into `index`.
// False when the directory cannot be read to its end.
bool read_backup_numbers(const backup_place& at, backup_number_index& index) {
  dir_stream listing = at.directory_fd == AT_FDCWD ? dir_stream(directory_of(at.file).c_str())
                                                   : dir_stream::on_descriptor(at.directory_fd);
  if (listing.get() == nullptr) return false;
  while (const dirent* entry = readdir(listing.get())) index.add(entry->d_name);
  return listing.close() == 0;
}

// The highest backup number among the entries of the directory that holds
// `at.file`, reading each directory once per run.
int known_highest_backup_number(const backup_place& at) {
  struct stat status;
  if (!directory_identity(at, status)) return 0;
  bool fresh = false;
  backup_number_index& index = backup_index_of(status.st_dev, status.st_ino, fresh);
  if (fresh && !read_backup_numbers(at, index)) {
    forget_backup_index(status.st_dev, status.st_ino);
    return 0;
  }
  return index.highest(component_of(at));
}

// The simple backup name. One that had to be shortened to fit is shared
// by every name with the same leading part, so what is there already may
// be another file's or another file's backup: it is never replaced, and ""
// says that no name fits.
std::string simple_name(const backup_place& at) {
  std::string name = with_suffix(at, plain_backup_suffix, name_limit_at(at));
  const std::size_t file_length = std::strlen(at.file);
  const bool fitted = name.size() != file_length + plain_backup_suffix.size() ||
                      name.compare(0, file_length, at.file) != 0 ||
                      name.compare(file_length, std::string::npos, plain_backup_suffix) != 0;
  if (fitted && name_taken(at, name)) return {};
  return name;
}

std::string backup_name_of(const backup_place& at, backup_type kind) {
  assert(kind != backup_none);
  if (kind != backup_simple) {
    const int highest = known_highest_backup_number(at);
    if (kind == backup_numbered || highest > 0) return free_numbered_name(at, highest + 1);
  }
  return simple_name(at);
}

// Brings the index of the directory that holds `at.file` up to date with
// whether that name is there now.
void refresh_backup_index(const backup_place& at) {
  struct stat status;
  if (!directory_identity(at, status)) return;
  backup_number_index* index = known_backup_index(status.st_dev, status.st_ino);
  if (index == nullptr) return;
  if (name_taken(at, at.file)) {
    index->add(component_of(at));
  } else {
    index->remove(component_of(at));
  }
}

}  // namespace

std::string make_backup_name(const char* file, backup_type kind) {
  return backup_name_of(backup_place{AT_FDCWD, file}, kind);
}

std::string make_backup_name_at(int directory_fd, const char* file, backup_type kind) {
  return backup_name_of(backup_place{directory_fd, file}, kind);
}

backup_index_refresh::~backup_index_refresh() {
  if (kind_ == backup_none || !backup_number_index::any()) return;
  refresh_backup_index(backup_place{directory_fd_, name_.c_str()});
  if (!backup_name_.empty()) refresh_backup_index(backup_place{directory_fd_, backup_name_.c_str()});
}

void report_no_backup_name(const char* file) {
  report_error(0, 0, "cannot backup %s: every backup name that fits is taken", quote_name(file));
}
