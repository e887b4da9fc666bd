#include "dupo/copy_special.hpp"

#include "support/error.hpp"
#include "support/quote.hpp"

int make_symlink_to_source(const char* source, const char*) {
  report_error(0, 0, "linking to %s is not supported yet", quote_name(source));
  return -1;
}

int make_hard_link_to_source(const char* source, const char*) {
  report_error(0, 0, "linking to %s is not supported yet", quote_name(source));
  return -1;
}

special_outcome copy_special_file(const char* source, const char*, const struct stat&,
                                  const copy_settings&) {
  report_error(0, 0, "copying %s is not supported yet", quote_name(source));
  return special_outcome::failed;
}
