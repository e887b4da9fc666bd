// Unit tests of the register of copied directories: a directory met again
// is found with the full name of its copy, whatever its depth, however
// many were recorded, and only within one operand.
#include "dupo/dir_register.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class dir_register_test : public testing::Test {
 protected:
  void SetUp() override { dir_register_clear(); }
  void TearDown() override { dir_register_clear(); }
  // Records `identity` as copied to `shown` below `parent`, whose copy's
  // name is the first `parent_length` bytes of `shown`.
  static dir_record recorded(file_identity identity, dir_record parent, const std::string& shown,
                             std::size_t parent_length) {
    dir_record made = no_dir_record;
    EXPECT_EQ(meet_source_dir(identity, parent, shown.c_str(), parent_length, made),
              no_dir_record);
    EXPECT_NE(made, no_dir_record);
    return made;
  }
  static dir_record met(file_identity identity) {
    dir_record unused = no_dir_record;
    return meet_source_dir(identity, no_dir_record, "elsewhere", 0, unused);
  }
};

TEST_F(dir_register_test, a_directory_met_again_gives_the_name_of_its_copy) {
  const dir_record top = recorded({1, 10}, no_dir_record, "dst/", 0);
  const dir_record sub = recorded({1, 11}, top, "dst/sub", 4);
  const dir_record deep = recorded({2, 11}, sub, "dst/sub/deep", 7);
  // <identity, name of the earlier copy; null when it is new>
  const std::pair<file_identity, const char*> rows[] = {
      {{1, 10}, "dst/"},          {{1, 11}, "dst/sub"},
      {{2, 11}, "dst/sub/deep"},  {{2, 10}, nullptr},
      {{3, 11}, nullptr},
  };
  for (const auto& [identity, name] : rows) {
    SCOPED_TRACE(std::to_string(identity.device) + ":" + std::to_string(identity.inode));
    const dir_record earlier = met(identity);
    if (name == nullptr) {
      EXPECT_EQ(earlier, no_dir_record);
    } else {
      ASSERT_NE(earlier, no_dir_record);
      EXPECT_STREQ(dir_copy_name(earlier), name);
    }
  }
  EXPECT_NE(deep, sub);
}

TEST_F(dir_register_test, many_records_are_all_kept_and_a_clear_forgets_them) {
  const dir_record top = recorded({7, 1}, no_dir_record, "copy", 0);
  constexpr int count = 50000;
  for (int i = 0; i < count; ++i)
    recorded({7, static_cast<ino_t>(100 + i)}, top, "copy/e" + std::to_string(i), 4);
  for (int i : {0, 1, count / 2, count - 1}) {
    const dir_record earlier = met({7, static_cast<ino_t>(100 + i)});
    ASSERT_NE(earlier, no_dir_record);
    EXPECT_EQ(dir_copy_name(earlier), "copy/e" + std::to_string(i));
  }
  dir_register_clear();
  EXPECT_EQ(met({7, 100}), no_dir_record);
}

}  // namespace
