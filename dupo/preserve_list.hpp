// The attributes --preserve=LIST and --no-preserve=LIST name, and what
// keeping or dropping them sets in the copy settings.
#pragma once

#include "dupo/settings.hpp"

// One bit for each word of a list.
enum preserved_attribute : unsigned {
  preserved_mode = 1u << 0,
  preserved_ownership = 1u << 1,
  preserved_timestamps = 1u << 2,
  preserved_links = 1u << 3,
  preserved_xattr = 1u << 4,  // extended attributes and ACLs
};

// What -p and --preserve without a list keep.
inline constexpr unsigned preserved_by_default = preserved_mode | preserved_ownership |
                                                 preserved_timestamps | preserved_xattr;
inline constexpr unsigned preserved_all = preserved_by_default | preserved_links;

// The attributes `list` names: words "mode", "ownership", "timestamps",
// "links", "xattr" and "all", separated by commas, each exact or a prefix
// that fits one word. A word that fits none, or several, is reported under
// `context` with the valid words, and `die_routine` (the usage-error exit,
// which must not return) is called.
unsigned preserved_attributes_of(const char* context, const char* list, void (*die_routine)());

// Keeps (`keep` true) or drops the attributes of `attributes` and leaves the
// others as they were. From a keep on, while any of mode, owner, times and
// extended attributes is kept, one that cannot be given fails the file.
void choose_preserved(copy_settings& settings, unsigned attributes, bool keep);
