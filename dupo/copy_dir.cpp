#include "dupo/copy_dir.hpp"

#include "support/error.hpp"
#include "support/quote.hpp"

dir_outcome copy_directory(const char* source, const char*, const struct stat&, bool, dev_t,
                           const ancestor_link*, const copy_settings&) {
  report_error(0, 0, "copying directory %s is not supported yet", quote_name(source));
  return dir_outcome::fail_with_undo;
}
