// Unit tests of --preserve lists: words, abbreviations and commas; bad
// words refused with the valid list; keeping and dropping word by word.
#include "dupo/preserve_list.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace {

[[noreturn]] void exit_as_usage_error() { std::exit(1); }

TEST(preserve_list, reads_words_abbreviations_and_commas) {
  struct row {
    const char* list;
    unsigned attributes;
  };
  const row rows[] = {
      {"mode", preserved_mode},
      {"o", preserved_ownership},
      {"timestamps,links", preserved_timestamps | preserved_links},
      {"x,m,own", preserved_xattr | preserved_mode | preserved_ownership},
      {"all", preserved_all},
      {"a", preserved_all},
      {"mode,mode", preserved_mode},
      {"links,all", preserved_all},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.list);
    EXPECT_EQ(preserved_attributes_of("--preserve", r.list, exit_as_usage_error), r.attributes);
  }
}

TEST(preserve_list, refuses_a_bad_word_as_a_usage_error) {
  tool_name = "dupo";
  const std::string valid =
      "Valid arguments are:\n  - `mode'\n  - `ownership'\n  - `timestamps'\n  - `links'\n"
      "  - `xattr'\n  - `all'\n";
  struct row {
    const char* list;
    std::string message;
  };
  const row rows[] = {
      {"owned", "dupo: invalid argument `owned' for `--no-preserve'\n"},
      {"mode,bogus", "dupo: invalid argument `bogus' for `--no-preserve'\n"},
      {"mode,", "dupo: ambiguous argument `' for `--no-preserve'\n"},
      {"", "dupo: ambiguous argument `' for `--no-preserve'\n"},
      {"Mode", "dupo: invalid argument `Mode' for `--no-preserve'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.list);
    EXPECT_EXIT(preserved_attributes_of("--no-preserve", r.list, exit_as_usage_error),
                testing::ExitedWithCode(1), testing::Matcher<const std::string&>(r.message + valid));
  }
}

// What the settings keep, as a list of the words.
std::string kept(const copy_settings& s) {
  std::string words;
  if (s.keep_permissions) words += "mode ";
  if (s.keep_ownership) words += "ownership ";
  if (s.keep_times) words += "timestamps ";
  if (s.keep_extended_attributes) words += "xattr ";
  if (s.hard_links == hard_links_kept) words += "links ";
  if (s.hard_links == hard_links_dropped) words += "no-links ";
  if (s.keep_is_mandatory) words += "mandatory";
  return words;
}

TEST(preserve_list, a_later_choice_overrides_an_earlier_one_word_by_word) {
  struct step {
    unsigned attributes;
    bool keep;
  };
  struct row {
    const char* what;
    std::vector<step> steps;
    std::string kept;
  };
  const row rows[] = {
      {"the default set", {{preserved_by_default, true}},
       "mode ownership timestamps xattr mandatory"},
      {"all but the owner", {{preserved_all, true}, {preserved_ownership, false}},
       "mode timestamps xattr links mandatory"},
      {"dropped, then kept again", {{preserved_mode, false}, {preserved_mode, true}},
       "mode mandatory"},
      {"links alone fail nothing", {{preserved_links, true}}, "links "},
      {"all dropped", {{preserved_all, true}, {preserved_all, false}}, "no-links "},
      {"one dropped of two", {{preserved_mode | preserved_xattr, true}, {preserved_xattr, false}},
       "mode mandatory"},
      {"dropped alone", {{preserved_timestamps, false}}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    copy_settings settings;
    for (const step& s : r.steps) choose_preserved(settings, s.attributes, s.keep);
    EXPECT_EQ(kept(settings), r.kept);
  }
}

}  // namespace
