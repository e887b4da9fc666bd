// The options' defaults and an entry known by its name alone.
#include "erado/entry.hpp"

#include <unistd.h>

void init_removal_options(removal_options& options) {
  options.force = 0;
  options.interactive = 0;
  options.ask_once = 0;
  options.one_file_system = 0;
  options.recursive = 0;
  options.unlink_directories = 0;
  options.verbose = 0;
  options.stdin_is_tty = isatty(0);
}

void entry_spec_from_name(entry_spec& entry, const char* name) {
  entry.name = name;
  entry.have_filetype_mode = 0;
  entry.have_permission_bits = 0;
  entry.have_identity = 0;
  entry.mode = 0;
  entry.inode = 0;
  entry.device = 0;
}
