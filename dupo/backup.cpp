// Backup kinds, simple and numbered backup names, and their fitting to name limits.
#include "dupo/backup.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dupo/backup_numbers.hpp"
#include "dupo/dir_stream.hpp"
#include "support/argmatch.hpp"
#include "support/basename.hpp"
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

unsigned char fold_case(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  int number = 0;
  for (; is_digit(*at); ++at) {
    const int digit = *at - '0';
    // The next backup takes number + 1, which must still be an int.
    if (number > (INT_MAX - 1 - digit) / 10) return 0;
    number = number * 10 + digit;
  }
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

void fit_backup_suffix_within(std::string& name, std::string_view suffix, char mark,
                              long name_max) {
  const std::size_t base_at = static_cast<std::size_t>(base_of_name(name.c_str()) - name.c_str());
  std::string base = name.substr(base_at);
  if (name_max > 12) {
    fit_long_name(base, suffix, mark, name_max);
  } else {
    fit_short_name(base, suffix, mark);
  }
  name.replace(base_at, std::string::npos, base);
}

void fit_backup_suffix(std::string& name, std::string_view suffix, char mark) {
  const std::size_t base_at = static_cast<std::size_t>(base_of_name(name.c_str()) - name.c_str());
  fit_backup_suffix_within(name, suffix, mark, name_limit_of(name.substr(0, base_at)));
}

namespace {

std::string numbered_name(const char* file, int number) {
  std::string name = file;
  fit_backup_suffix(name, ".~" + std::to_string(number) + "~", '~');
  return name;
}

bool name_taken(const std::string& name) {
  struct stat status;
  return lstat(name.c_str(), &status) == 0;
}

// A fitted short name can be an older backup whose number does not read
// back: x.12~ is backup 2 of x.12 and also its simple backup. Renaming onto
// it would lose that backup, so later numbers are tried while the name is
// taken. Fitting may swallow the number: a name too long for any suffix
// gets the same name for every number, so a repeated name ends the search.
// Returns "" when no free name fits.
std::string free_numbered_name(const char* file, int number) {
  std::string previous;
  for (int tries = 0; tries < 1000; ++tries) {
    std::string name = numbered_name(file, number);
    if (name == previous) return {};
    if (!name_taken(name)) return name;
    if (number == INT_MAX) return {};
    previous = std::move(name);
    ++number;
  }
  return {};
}

// The identity of the directory scanned for a file's numbered backups.
bool directory_identity(const std::string& directory, struct stat& status) {
  return stat(directory.c_str(), &status) == 0;
}

// Puts every entry of `directory` into `index`. False when the directory
// cannot be read to its end.
bool read_backup_numbers(const std::string& directory, backup_number_index& index) {
  dir_stream listing(directory.c_str());
  if (listing.get() == nullptr) return false;
  while (const dirent* entry = readdir(listing.get())) index.add(entry->d_name);
  return listing.close() == 0;
}

// highest_backup_number, reading each directory once per run.
int known_highest_backup_number(const char* base, const std::string& directory) {
  struct stat status;
  if (!directory_identity(directory, status)) return highest_backup_number(base, directory.c_str());
  bool fresh = false;
  backup_number_index& index = backup_index_of(status.st_dev, status.st_ino, fresh);
  if (fresh && !read_backup_numbers(directory, index)) {
    forget_backup_index(status.st_dev, status.st_ino);
    return 0;
  }
  return index.highest(base);
}

// The directory part of `file` followed by ".", the directory it is in.
std::string directory_of(const char* file) {
  return std::string(file, base_of_name(file)) + ".";
}

}  // namespace

std::string make_backup_name(const char* file, backup_type kind) {
  assert(kind != backup_none);
  if (kind != backup_simple) {
    const int highest = known_highest_backup_number(base_of_name(file), directory_of(file));
    if (kind == backup_numbered || highest > 0) return free_numbered_name(file, highest + 1);
  }
  std::string result = file;
  fit_backup_suffix(result, plain_backup_suffix, '~');
  return result;
}

backup_index_refresh::~backup_index_refresh() {
  if (kind_ == backup_none || !backup_number_index::any()) return;
  refresh(name_);
  if (!backup_name_.empty()) refresh(backup_name_.c_str());
}

void backup_index_refresh::refresh(const char* name) {
  struct stat status;
  if (!directory_identity(directory_of(name), status)) return;
  backup_number_index* index = known_backup_index(status.st_dev, status.st_ino);
  if (index == nullptr) return;
  if (name_taken(name)) {
    index->add(base_of_name(name));
  } else {
    index->remove(base_of_name(name));
  }
}

void report_no_backup_name(const char* file) {
  report_error(0, 0, "cannot backup %s: every backup name that fits is taken", quote_name(file));
}
