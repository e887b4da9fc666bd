// Matching an option's argument against its list of valid words.
#include "support/argmatch.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

// Turns an option's word into an index by a linear scan of a null-terminated name list, with a
// parallel array of equally sized values deciding whether two names mean the same. The values are
// opaque bytes here, reached by index times size and compared with memcmp. match_argument only
// decides; match_argument_or_die hands its negative result to the reporting functions and then
// ends the program.
const char* value_at(const void* values, std::size_t value_size, int index) {
  return static_cast<const char*>(values) + static_cast<std::size_t>(index) * value_size;
}

bool same_value(const void* values, std::size_t value_size, int a, int b) {
  return std::memcmp(value_at(values, value_size, a), value_at(values, value_size, b),
                     value_size) == 0;
}

}  // namespace

int match_argument(const char* argument, const char* const* names, const void* values,
                   std::size_t value_size) {
  std::size_t argument_length = std::strlen(argument);
  int remembered = -1;
  bool ambiguous = false;
  for (int i = 0; names[i] != nullptr; ++i) {
    if (std::strncmp(names[i], argument, argument_length) != 0) continue;
    // Equal length after a prefix fit means equal text. Returning here also overrides an ambiguity
    // noted earlier in the scan.
    if (std::strlen(names[i]) == argument_length) return i;  // exact wins
    // Later fits are compared with the first alone: one that differs from it makes the word
    // ambiguous, and the flag is not cleared again.
    if (remembered == -1)
      remembered = i;
    else if (values == nullptr || !same_value(values, value_size, remembered, i))
      ambiguous = true;
  }
  return ambiguous ? -2 : remembered;
}

void report_bad_argument(const char* context, const char* argument, int problem) {
  if (problem == -1)
    report_error(0, 0, "invalid argument %s for `%s'", quote_name(argument), context);
  else
    report_error(0, 0, "ambiguous argument %s for `%s'", quote_name(argument), context);
}

void list_valid_arguments(const char* const* names, const void* values, std::size_t value_size) {
  std::fputs("Valid arguments are:", stderr);
  int line_first = -1;
  for (int i = 0; names[i] != nullptr; ++i) {
    // The comparison is with the name that opened the line, so synonyms share a line only when
    // adjacent in the list. The line_first test has to come first, since index -1 has no value.
    bool synonym = line_first >= 0 && values != nullptr &&
                   same_value(values, value_size, line_first, i);
    if (synonym) {
      std::fprintf(stderr, ", `%s'", names[i]);
    } else {
      std::fprintf(stderr, "\n  - `%s'", names[i]);
      line_first = i;
    }
  }
  std::fputc('\n', stderr);
}

int match_argument_or_die(const char* context, const char* argument, const char* const* names,
                          const void* values, std::size_t value_size, void (*die_routine)()) {
  int result = match_argument(argument, names, values, value_size);
  if (result >= 0) return result;
  report_bad_argument(context, argument, result);
  list_valid_arguments(names, values, value_size);
  die_routine();
  // A die routine that returns must still not let the bad argument through.
  std::exit(1);
}
