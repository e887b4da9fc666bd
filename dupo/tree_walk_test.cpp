/*
 * Exercises name_list on real directories and checks report_replaced by the exact text it writes
 * to stderr. The listing tests fill the scratch directory first and then open it as ".", because
 * read takes all the names in one pass and next merely steps through that stored block. The walk
 * itself is not run: a plain vector of dir_level stands in for its levels.
 */
#include "dupo/tree_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dupo/reach_checks.hpp"
#include "support/error.hpp"
#include "support/unique_fd.hpp"
#include "tests/scratch.hpp"

namespace {

class name_list_test : public scratch_dir_test {};

TEST_F(name_list_test, every_entry_but_dot_and_dot_dot_is_listed_once) {
  write_file("a", "");
  write_file(".hidden", "");
  make_dir("sub");
  unique_fd fd(::open(".", O_RDONLY | O_DIRECTORY));
  name_list names;
  ASSERT_TRUE(names.read(fd.get()));
  std::vector<std::string> found;
  for (const char* name = names.next(); name != nullptr; name = names.next())
    found.emplace_back(name);
  // readdir promises no order, so the names are sorted before they are compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".hidden", "a", "sub"}));
  EXPECT_EQ(names.next(), nullptr);
}

TEST_F(name_list_test, a_name_handed_out_stays_valid_while_its_level_moves) {
  write_file("only", "");
  unique_fd fd(::open(".", O_RDONLY | O_DIRECTORY));
  std::vector<dir_level> levels(1);
  ASSERT_TRUE(levels.front().names.read(fd.get()));
  const char* name = levels.front().names.next();
  ASSERT_NE(name, nullptr);
  // Growing the levels moves every level the way the walk's pushes do.
  for (int i = 0; i < 64; ++i) levels.emplace_back();
  // The name points into a heap block owned by a unique_ptr, and moving a level hands over that
  // pointer without touching the bytes.
  EXPECT_STREQ(name, "only");
}

TEST_F(name_list_test, a_directory_that_cannot_be_listed_leaves_no_names) {
  name_list names;
  // A failed read returns before it assigns any member, so size_ and next_ are both still 0 and
  // next answers null at once.
  EXPECT_FALSE(names.read(-1));
  EXPECT_EQ(names.next(), nullptr);
}

TEST(report_replaced, the_name_goes_where_the_text_holds_it) {
  tool_name = "dupo";
  // <what, made, message>
  const std::tuple<const char*, bool, const char*> rows[] = {
      {"cannot access %s", false, "dupo: cannot access `a': it was replaced after it was examined\n"},
      {"cannot open %s for reading", false,
       "dupo: cannot open `a' for reading: it was replaced after it was examined\n"},
      {"cannot create directory %s", true,
       "dupo: cannot create directory `a': it was replaced after it was made\n"},
  };
  for (const auto& [what, made, message] : rows) {
    SCOPED_TRACE(what);
    testing::internal::CaptureStderr();
    report_replaced(what, "a", made);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
  }
}

}  // namespace
