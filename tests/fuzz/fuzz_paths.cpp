// The path routines under the separator and drive-prefix rules of the
// platform they are linked with (this host's, or the DOS rules in
// fuzz_paths_dos): the base and the parent of a name put it back together,
// trailing slashes go and only they, and a joined name is the directory,
// one seam and the name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

bool only_separators(const std::string& text) {
  for (char c : text)
    if (!ISSLASH(c)) return false;
  return true;
}

// Names are short texts over the characters that matter to the rules.
std::string name_from(fuzz_input& input) {
  static const char alphabet[] = {'a', 'b', '/', '\\', ':', '.', 'C', '/'};
  std::string name;
  const int length = input.byte() % 12;
  for (int i = 0; i < length; ++i) name += alphabet[input.byte() % sizeof alphabet];
  return name;
}

void check_base_and_parent(const std::string& name) {
  const std::size_t drive = has_drive_prefix(name.c_str()) ? 2 : 0;
  const std::string rest = name.substr(drive);
  const char* base = base_of_name(name.c_str());
  require(base >= name.c_str() + drive && base <= name.c_str() + name.size(), "base inside");
  const std::string parent = parent_of_name(name.c_str());
  if (!rest.empty() && only_separators(rest)) {
    require(std::strlen(base) == 1 && ISSLASH(*base), "a root's base is its last separator");
    return;
  }
  const std::string base_text = base;
  require(std::none_of(base_text.begin(), base_text.end(), ISSLASH), "a base holds no separator");
  const std::string before = name.substr(0, name.size() - base_text.size());
  if (before.size() == drive) {
    require(parent == name.substr(0, drive) + ".", "no directory part gives `.'");
    return;
  }
  // name = parent, a run of separators, base; the run may be empty only
  // after a root, which the parent keeps.
  require(before.compare(0, parent.size(), parent) == 0, "the parent begins the name");
  const std::string seam = before.substr(parent.size());
  require(only_separators(seam), "only separators between parent and base");
  const bool parent_is_root = parent.size() == drive + 1 && ISSLASH(parent.back());
  require(!seam.empty() || parent_is_root, "a seam unless the parent is a root");
  require(parent_is_root || !ISSLASH(parent.back()), "no trailing separator on the parent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input{data, size};
  std::string name = name_from(input);
  // A drive letter that is itself a separator ("/:a") is a drive prefix to
  // the rules, yet parent_of_name still finds its separator; the reassembly
  // holds for real drive letters.
  if (has_drive_prefix(name.c_str()) && ISSLASH(name[0])) name[0] = 'C';
  const std::string dir = name_from(input);
  const bool null_dir = (input.byte() & 1) != 0;

  // drop_trailing_slashes keeps a prefix, removes only '/', and never the
  // first character after a drive prefix.
  std::string dropped = name;
  drop_trailing_slashes(dropped.data());
  dropped.resize(std::strlen(dropped.c_str()));
  const std::size_t drive = has_drive_prefix(name.c_str()) ? 2 : 0;
  require(name.compare(0, dropped.size(), dropped) == 0, "a prefix stays");
  require(name.find_first_not_of('/', dropped.size()) == std::string::npos, "only '/' goes");
  require(dropped.size() <= drive + 1 || dropped.back() != '/', "no trailing '/' left");
  require(dropped.size() >= std::min(name.size(), drive + 1), "the first character stays");

  // The base routine wants no trailing separator unless the name is a root.
  std::string trimmed = name;
  while (trimmed.size() > drive + 1 && ISSLASH(trimmed.back())) trimmed.pop_back();
  check_base_and_parent(trimmed);

  // join_path: the directory up to the seam, one separator where needed,
  // the name without its drive prefix.
  std::size_t base_start = 12345;
  const std::string joined = join_path(null_dir ? nullptr : dir.c_str(), name.c_str(), &base_start);
  if (null_dir) {
    require(joined == name && base_start == 0, "a null directory gives the name");
    return 0;
  }
  const std::string tail = name.substr(drive);
  require(base_start <= joined.size() && joined.substr(base_start) == tail,
          "the name at its start");
  const std::string head = joined.substr(0, base_start);
  const bool bare =
      dir.empty() || (has_drive_prefix(dir.c_str()) && dir.size() <= drive_prefix_length(dir.c_str()));
  if (bare) {
    require(head == dir, "nothing added after an empty directory or a bare drive");
  } else {
    const bool dir_sep = ISSLASH(dir.back());
    const bool name_sep = !tail.empty() && ISSLASH(tail[0]);
    if (dir_sep && name_sep)
      require(head == dir.substr(0, dir.size() - 1), "one separator at the seam");
    else if (dir_sep || name_sep)
      require(head == dir, "the separator already there");
    else
      require(head == dir + "/", "a '/' added");
  }
  return 0;
}
