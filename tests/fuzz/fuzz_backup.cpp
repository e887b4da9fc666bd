// Backup names: a fitted name keeps its directory part and the limit, and a
// numbered backup name that kept its number reads back as that number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dupo/backup_names.hpp"
#include "support/basename.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// A name of 8 characters at most, optionally a dot and 3 more, no other dot.
bool is_short_name(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return !name.empty() && name.size() <= 8;
  return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3 &&
         name.find('.', dot + 1) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input{data, size};
  const long name_max = 1 + input.byte() % 40;
  const int number = 1 + input.byte() % 200;
  const std::uint8_t kind = input.byte();
  std::string suffix;
  if (kind % 3 == 0)
    suffix = ".~" + std::to_string(number) + "~";
  else if (kind % 3 == 1)
    suffix = "~";
  else
    suffix = input.text(',');
  const std::string dir_part = (kind & 8) != 0 ? "d/" : "";
  std::string base = input.text('\0');
  // A base name: no separator, no drive prefix, no NUL, not empty.
  for (char& c : base)
    if (ISSLASH(c) || c == ':') c = 'x';
  if (base.empty()) base = "f";
  std::string entry = input.text('\0');

  // Any directory entry: a number or none, never negative.
  require(backup_number_of(base.c_str(), entry.c_str(), base.size()) >= 0, "no negative number");

  std::string name = dir_part + base;
  fit_backup_suffix_within(name, suffix, '~', name_max);
  require(name.compare(0, dir_part.size(), dir_part) == 0, "the directory part stays");
  const std::string fitted = name.substr(dir_part.size());
  require(fitted.find_first_of("/\\") == std::string::npos ||
              (base + suffix).find_first_of("/\\") != std::string::npos,
          "no separator appears");

  if (name_max > 12) {
    require(fitted.size() <= static_cast<std::size_t>(name_max) ||
                fitted.size() <= base.size() + suffix.size(),
            "within the limit");
    if (base.size() + suffix.size() <= static_cast<std::size_t>(name_max))
      require(fitted == base + suffix, "appended when it fits");
    else
      require(fitted.back() == '~' && fitted.size() <= static_cast<std::size_t>(name_max),
              "marked when it does not fit");
  } else if (is_short_name(base) && (kind % 3 != 2)) {
    require(is_short_name(fitted), "a short name stays short");
  }

  // A numbered name read back.
  if (kind % 3 == 0 && !fitted.empty() && fitted.back() == '~' &&
      fitted.find(std::to_string(number) + "~") != std::string::npos &&
      (name_max > 12 || is_short_name(base))) {
    const int read_back = backup_number_of(base.c_str(), fitted.c_str(), base.size());
    if (name_max > 12 && fitted == base + suffix)
      require(read_back == number, "a numbered name gives its number");
  }
  return 0;
}
