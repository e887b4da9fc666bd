// The questions erado asks before removing or descending.
#include "erado/prompts.hpp"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "erado/dir_stack.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/yesno.hpp"

namespace {

// Whether the write-protection questions apply to this run.
bool protection_prompts(const removal_options& options) {
  // With `force` clear, a terminal on standard input is enough: a run without `interactive` still
  // asks about write-protected entries, but goes ahead unasked on the rest.
  return !options.force && (options.interactive || options.stdin_is_tty);
}

// Any nonzero result counts as protected, whatever the reason for it.
bool write_protected(const char* name) { return effective_access(name, W_OK) != 0; }

}  // namespace

bool agree_to_unlink(const entry_spec& entry, const removal_options& options) {
  const bool is_directory = S_ISDIR(entry.mode);
  // A symbolic link skips this question, since unlinking removes the link and not its target;
  // under `interactive` it still gets the plain one below.
  if (protection_prompts(options) && !S_ISLNK(entry.mode) && write_protected(entry.name)) {
    std::fprintf(stderr,
                 is_directory ? "%s: remove write-protected directory %s? "
                              : "%s: remove write-protected file %s? ",
                 tool_name, quoted_display_name(entry.name));
    return read_yes_no();
  }
  // `force` turns off only the protection question, so with `interactive` also set this one is
  // still asked.
  if (!options.interactive) return true;
  std::fprintf(stderr, is_directory ? "%s: remove directory %s? " : "%s: remove %s? ", tool_name,
               quoted_display_name(entry.name));
  return read_yes_no();
}

// A refusal makes remove_directory_tree return removal_declined before the directory is entered,
// so nothing inside it is touched.
bool agree_to_descend(const char* name, const removal_options& options) {
  if (protection_prompts(options) && write_protected(name)) {
    std::fprintf(stderr, "%s: directory %s is write protected; descend into it anyway? ", tool_name,
                 quoted_display_name(name));
    return read_yes_no();
  }
  if (!options.interactive) return true;
  std::fprintf(stderr, "%s: descend into directory %s? ", tool_name, quoted_display_name(name));
  return read_yes_no();
}

bool agree_to_remove_emptied(const char* name, removal_status entries_status,
                             const removal_options& options) {
  if (!options.interactive) return true;
  // One declined or failed entry is enough for the warning, because `entries_status` is the worst
  // status met while emptying.
  std::fprintf(stderr, "%s: remove directory %s%s? ", tool_name, quoted_display_name(name),
               entries_status != removal_ok ? " (might be nonempty)" : "");
  return read_yes_no();
}

bool agree_to_remove_operands(int count, const removal_options& options) {
  if (!options.ask_once || (count <= 3 && !options.recursive)) return true;
  std::fprintf(
      stderr,
      options.recursive ? "%s: remove %d arguments recursively? " : "%s: remove %d arguments? ",
      tool_name, count);
  return read_yes_no();
}
