// Suffixes fitted to the names a file system allows, and backup numbers
// read back from names.
#include "dupo/backup_names.hpp"

#include <algorithm>

#include "dupo/backup_name_syntax.hpp"
#include "support/basename.hpp"

namespace {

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
