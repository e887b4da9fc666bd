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

#include "support/argmatch.hpp"
#include "support/basename.hpp"
#include "support/dir_stream.hpp"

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

namespace {

int highest_in_listing(const char* base, dir_stream& listing) {
  if (listing.get() == nullptr) return 0;
  const std::size_t base_length = std::strlen(base);
  int highest = 0;
  while (const dirent* entry = readdir(listing.get())) {
    if (std::strlen(entry->d_name) < base_length) continue;
    highest = std::max(highest, backup_number_of(base, entry->d_name, base_length));
  }
  return listing.close() == 0 ? highest : 0;
}

}  // namespace

int highest_backup_number(const char* base, const char* directory) {
  dir_stream listing(directory);
  return highest_in_listing(base, listing);
}

int highest_backup_number_at(const char* base, int directory_fd) {
  dir_stream listing = dir_stream::on_descriptor(directory_fd);
  return highest_in_listing(base, listing);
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

// `file` with `suffix` fitted to its directory's limit.
std::string with_suffix(const backup_place& at, std::string_view suffix) {
  std::string name = at.file;
  if (at.directory_fd == AT_FDCWD) {
    fit_backup_suffix(name, suffix, '~');
  } else {
    const long limit = fpathconf(at.directory_fd, _PC_NAME_MAX);
    fit_component(name, suffix, '~', limit < 0 ? 255 : limit);
  }
  return name;
}

std::string numbered_name(const backup_place& at, int number) {
  return with_suffix(at, ".~" + std::to_string(number) + "~");
}

bool name_taken(const backup_place& at, const std::string& name) {
  struct stat status;
  return fstatat(at.directory_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// A fitted short name can be an older backup whose number does not read
// back: x.12~ is backup 2 of x.12 and also its simple backup. Renaming onto
// it would lose that backup, so later numbers are tried while the name is
// taken and the number still shows in it.
std::string free_numbered_name(const backup_place& at, int number) {
  std::string name = numbered_name(at, number);
  std::string candidate = name;
  for (int tries = 0; name_taken(at, candidate) && number < INT_MAX && tries < 1000; ++tries) {
    std::string next = numbered_name(at, ++number);
    if (next == candidate) return name;
    candidate = next;
  }
  return name_taken(at, candidate) ? name : candidate;
}

std::string backup_name_of(const backup_place& at, backup_type kind) {
  assert(kind != backup_none);
  if (kind != backup_simple) {
    int highest;
    if (at.directory_fd == AT_FDCWD) {
      const char* base = base_of_name(at.file);
      const std::string directory = std::string(at.file, base) + ".";
      highest = highest_backup_number(base, directory.c_str());
    } else {
      highest = highest_backup_number_at(at.file, at.directory_fd);
    }
    if (kind == backup_numbered || highest > 0) return free_numbered_name(at, highest + 1);
  }
  return with_suffix(at, plain_backup_suffix);
}

}  // namespace

std::string make_backup_name(const char* file, backup_type kind) {
  return backup_name_of(backup_place{AT_FDCWD, file}, kind);
}

std::string make_backup_name_at(int directory_fd, const char* file, backup_type kind) {
  return backup_name_of(backup_place{directory_fd, file}, kind);
}
