// Unit tests of the directory path and its display names, the fallback buffer included.
#include "erado/dir_stack.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test has a fresh path of its own.
class path_stack_test : public ::testing::Test {
 protected:
  path_names path;
};

TEST_F(path_stack_test, display_names_follow_pushes_and_pops) {
  struct step {
    const char* push;  // null: pop
    const char* name;
    const char* shown;
  };
  const step steps[] = {
      {nullptr, "top", "top"},
      {"top", "sub", "top/sub"},
      {"sub", "file", "top/sub/file"},
      {"a/b", ".", "top/sub/a/b/."},
      {nullptr, "x", "top/sub/x"},
      {nullptr, "y", "top/y"},
      {nullptr, "z", "z"},
  };
  bool first = true;
  for (const step& s : steps) {
    SCOPED_TRACE(s.shown);
    if (s.push != nullptr)
      path.push_component(s.push);
    else if (!first)
      path.pop_component();
    first = false;
    EXPECT_STREQ(path.display_name(s.name), s.shown);
  }
  EXPECT_EQ(path.depth(), 0u);
  EXPECT_EQ(path.size(), 0u);
}

TEST_F(path_stack_test, deep_paths_grow_without_limit) {
  const std::string component(200, 'd');
  for (int i = 0; i < 100; ++i) path.push_component(component.c_str());
  EXPECT_EQ(path.depth(), 100u);
  EXPECT_EQ(path.size(), 100u * 201u);
  const char* shown = path.display_name("leaf");
  EXPECT_EQ(std::strlen(shown), 100u * 201u + 4u);
  EXPECT_STREQ(shown + 100 * 201, "leaf");
  for (int i = 0; i < 100; ++i) path.pop_component();
  EXPECT_STREQ(path.display_name("leaf"), "leaf");
}

void* refuse(void*, std::size_t) { return nullptr; }

TEST_F(path_stack_test, fallback_buffer_keeps_the_end_of_the_name) {
  // The buffer has not grown yet, so every call here uses the fallback.
  path.set_reallocator(refuse);
  struct row {
    const char* what;
    std::vector<std::string> dirs;
    std::string name;
    std::string shown;
  };
  const std::string long_name = std::string(100, 'a') + std::string(500, 'z');
  const std::string long_dir(600, 'd');
  const row rows[] = {
      {"short fits whole", {"top", "sub"}, "file", "top/sub/file"},
      {"long name under a path", {"top"}, long_name, "[...]" + long_name.substr(600 - 506)},
      {"long name alone", {}, long_name, long_name.substr(600 - 511)},
      {"long path, short name",
       {long_dir},
       "file",
       "[...]" + (long_dir + "/").substr(601 - (511 - 4 - 5)) + "file"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const std::string& d : r.dirs) path.push_component(d.c_str());
    const char* shown = path.display_name(r.name.c_str());
    EXPECT_EQ(std::string(shown), r.shown);
    EXPECT_LE(std::strlen(shown), 511u);
    for (std::size_t i = 0; i < r.dirs.size(); ++i) path.pop_component();
  }
}

TEST_F(path_stack_test, a_refused_growth_keeps_the_buffer_it_had) {
  path.push_component("top");
  const char* normal = path.display_name("a-longer-name");
  path.set_reallocator(refuse);
  // A name that fits what the buffer already holds asks for no growth.
  EXPECT_EQ(path.display_name("short"), normal);
  EXPECT_STREQ(normal, "top/short");
  const std::string longer(40, 'n');
  const char* fallback = path.display_name(longer.c_str());
  EXPECT_NE(fallback, normal);
  EXPECT_EQ(std::string(fallback), "top/" + longer);
  path.set_reallocator(nullptr);
  EXPECT_EQ(std::string(path.display_name(longer.c_str())), "top/" + longer);
}

}  // namespace
