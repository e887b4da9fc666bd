// The words of --preserve and --no-preserve lists, and the settings they
// turn on or off.
#include "dupo/preserve_list.hpp"

#include <string>

#include "support/argmatch.hpp"

namespace {

const char* const attribute_words[] = {"mode",  "ownership", "timestamps", "links",
                                       "xattr", "all",       nullptr};
const unsigned attribute_bits[] = {preserved_mode,  preserved_ownership, preserved_timestamps,
                                   preserved_links, preserved_xattr,     preserved_all};
static_assert(sizeof attribute_words / sizeof attribute_words[0] ==
              sizeof attribute_bits / sizeof attribute_bits[0] + 1);

}  // namespace

unsigned preserved_attributes_of(const char* context, const char* list, void (*die_routine)()) {
  unsigned attributes = 0;
  const std::string text(list);
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = text.find(',', start);
    const std::string word = text.substr(start, comma == std::string::npos ? comma : comma - start);
    attributes |=
        attribute_bits[match_argument_or_die(context, word.c_str(), attribute_words, attribute_bits,
                                             sizeof attribute_bits[0], die_routine)];
    if (comma == std::string::npos) return attributes;
    start = comma + 1;
  }
}

void choose_preserved(copy_settings& settings, unsigned attributes, bool keep) {
  if ((attributes & preserved_mode) != 0) settings.keep_permissions = keep;
  if ((attributes & preserved_ownership) != 0) settings.keep_ownership = keep;
  if ((attributes & preserved_timestamps) != 0) settings.keep_times = keep;
  if ((attributes & preserved_xattr) != 0) settings.keep_extended_attributes = keep;
  if ((attributes & preserved_links) != 0)
    settings.hard_links = keep ? hard_links_kept : hard_links_dropped;
  // Once an attribute was asked for, failing to give one fails the file,
  // while any is still kept.
  const bool any_kept = settings.keep_permissions || settings.keep_ownership ||
                        settings.keep_times || settings.keep_extended_attributes;
  settings.keep_is_mandatory = (settings.keep_is_mandatory || keep) && any_kept;
}
