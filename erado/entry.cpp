// The options' defaults and an entry known by its name alone.
#include "erado/entry.hpp"

#include <unistd.h>

void init_removal_options(removal_options& options) {
  options = removal_options{};
  options.stdin_is_tty = isatty(0) == 1;
}

void entry_spec_from_name(entry_spec& entry, const char* name) {
  entry = entry_spec{};
  entry.name = name;
}
