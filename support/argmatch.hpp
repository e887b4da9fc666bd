// Matching an option argument against a fixed list of words, with
// abbreviations accepted when all words they fit mean the same.
#pragma once

#include <cstddef>

// Index of the name that `argument` selects: an exact match, or the only
// value its prefix fits. -1 when nothing fits, -2 when it is ambiguous.
// `names` ends with a null entry; `values` (may be null) holds one
// `value_size`-byte value per name.
[[nodiscard]] int match_argument(const char* argument, const char* const* names, const void* values,
                                 std::size_t value_size);

// "invalid argument %s for `%s'" (problem -1) or "ambiguous argument %s for
// `%s'" (otherwise) on standard error.
void report_bad_argument(const char* context, const char* argument, int problem);

// "Valid arguments are:" and the names, synonyms on one line.
void list_valid_arguments(const char* const* names, const void* values, std::size_t value_size);

// match_argument; on failure reports, lists the valid words and calls
// `die_routine`, which must not return.
[[nodiscard]] int match_argument_or_die(const char* context, const char* argument,
                                        const char* const* names, const void* values,
                                        std::size_t value_size, void (*die_routine)());
