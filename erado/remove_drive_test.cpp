// The drive branches of the removal engine, on the test-only DOS host
// (dos_rules_tests): an operand with a drive prefix is removed from that
// drive's own current directory, and the root refused is the one the
// platform names, here a scratch directory, so any user can see it refused.
#include "erado/remove.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "erado/dir_stack.hpp"
#include "platform/dos_test_platform.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "tests/test_helpers.hpp"

namespace {

class remove_on_drives : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    tool_name = "erado";
    reset_test_drives();
    init_removal_options(options);
    options.recursive = true;
    options.force = true;
  }
  void TearDown() override {
    reset_test_drives();
    scratch_dir_test::TearDown();
  }

  // Each operand is removed by a run of its own.
  removal_status remove_operand(const char* name) {
    entry_spec entry;
    entry_spec_from_name(entry, name);
    removal_run run(options);
    return remove_entry(entry, true, run);
  }

  removal_options options;
};

// The fake drive's current directory is the scratch directory itself, so
// the name the engine examines before the switch is the one it removes
// after it; what shows the branch was taken is the drive made current for
// the removal and the start made current again.
TEST_F(remove_on_drives, a_drive_operand_is_removed_on_its_drive_and_the_start_returns) {
  map_test_drive('e', "/");
  set_test_drive_directory('e', dir);
  make_dir("e:tree/inner");
  write_file("e:tree/inner/f", "x");
  const int start = current_drive();
  EXPECT_EQ(remove_operand("e:tree"), removal_ok);
  EXPECT_FALSE(exists("e:tree"));
  EXPECT_EQ(test_drive_changes(), (std::vector<char>{'e', 'c'}));
  EXPECT_EQ(current_drive(), start);
  EXPECT_EQ(std::filesystem::current_path().string(), dir);
}

TEST_F(remove_on_drives, a_drive_that_cannot_be_reached_fails_the_operand_untouched) {
  map_test_drive('e', "/");
  set_test_drive_directory('e', path("missing"));
  make_dir("e:tree");
  child_result r = run_in_child([&] { std::exit(remove_operand("e:tree") == removal_failed); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "t: cannot change to the drive of `e:tree': No such file or directory\n");
  EXPECT_TRUE(is_dir("e:tree"));
  EXPECT_EQ(std::filesystem::current_path().string(), dir);
}

// The root here is a directory any user may make: refusing it needs no root.
TEST_F(remove_on_drives, the_platform_root_is_refused_however_it_is_named) {
  make_dir("fake-root/keep");
  make_symlink(path("fake-root"), "to-root");
  map_test_drive('r', path("fake-root"));
  select_test_drive('r');
  const std::string by_full_name = path("fake-root");
  for (const char* name : {"fake-root", "to-root", by_full_name.c_str()}) {
    SCOPED_TRACE(name);
    child_result r = run_in_child([&] { std::exit(remove_operand(name) == removal_failed); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it is the root directory"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(is_dir("fake-root/keep"));
  EXPECT_EQ(remove_operand("fake-root/keep"), removal_ok);
}

}  // namespace
