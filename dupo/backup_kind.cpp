// Backup kinds from their words.
#include "dupo/backup_kind.hpp"

#include <cstdlib>

#include "support/argmatch.hpp"

namespace {

// Turns a backup word into its kind, taking the caller's word first, then VERSION_CONTROL, then a
// default. The two tables run in parallel: the position found here subscripts backup_kinds, so a
// word and its kind must be added at the same place. The null ends the list.
const char* const backup_words[] = {"none", "off",      "simple", "never", "existing",
                                    "nil",  "numbered", "t",      nullptr};
const backup_type backup_kinds[] = {backup_none,     backup_none,     backup_simple,
                                    backup_simple,   backup_existing, backup_existing,
                                    backup_numbered, backup_numbered};
// Nine entries against eight: the terminating null has no kind.
static_assert(sizeof backup_words / sizeof backup_words[0] ==
              sizeof backup_kinds / sizeof backup_kinds[0] + 1);

backup_type look_up_backup_word(const char* context, const char* word, void (*die_routine)()) {
  const int index = match_argument_or_die(context, word, backup_words, backup_kinds,
                                          sizeof backup_kinds[0], die_routine);
  // The index is not checked here, so die_routine must not return after a bad word.
  return backup_kinds[index];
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
