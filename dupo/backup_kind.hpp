// The kinds of backup the copy tool makes of the files it replaces, and the
// words that name them.
#pragma once

enum backup_type { backup_none, backup_simple, backup_existing, backup_numbered };

// The kind named by `word`, an exact word or a prefix that selects only one
// kind, case-sensitively: none/off, simple/never, existing/nil, numbered/t.
// A null or empty word defers to VERSION_CONTROL (context "$VERSION_CONTROL")
// and, when that is unset or empty, gives backup_existing. An invalid or
// ambiguous word is reported under `context` with the valid words, and
// `die_routine` (the usage-error exit, which must not return) is called.
[[nodiscard]] backup_type choose_backup_type(const char* context, const char* word,
                                             void (*die_routine)());
