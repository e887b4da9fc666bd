#include "dupo/parents.hpp"

#include "support/error.hpp"

int build_parent_dirs(const char*, std::size_t, mode_t, const char*, parent_dir_notes&, bool&,
                      status_function) {
  report_error(0, 0, "--parents is not supported yet");
  return 1;
}

int restore_parent_attrs(const char*, std::size_t, const parent_dir_notes&, const copy_settings&) {
  return 0;
}
