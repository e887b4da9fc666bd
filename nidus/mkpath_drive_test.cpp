// The drive branch of the -p walk, on the test-only DOS host
// (dos_rules_tests): a walk starts at the root of the canonical name's
// drive, whichever drive is current, and names what it makes with the drive.
#include "nidus/mkpath.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/dos_test_platform.hpp"
#include "platform/platform.hpp"
#include "support/error.hpp"
#include "tests/scratch.hpp"

namespace {

class walk_on_drives : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    tool_name = "nidus";
    reset_test_drives();
    make_dir("drive-d/here");
    map_test_drive('d', path("drive-d"));
    set_test_drive_directory('d', path("drive-d/here"));
  }
  void TearDown() override {
    reset_test_drives();
    scratch_dir_test::TearDown();
  }
};

TEST_F(walk_on_drives, each_name_is_made_below_the_root_of_its_drive) {
  struct row {
    const char* path;
    const char* made;  // inside the scratch directory
    const char* shown;
  };
  const row rows[] = {
      {"D:\\top\\below", "drive-d/top/below", "d:/top"},
      {"d:rel\\x", "drive-d/here/rel/x", "d:/here/rel"},
      {"D:/a/../b", "drive-d/b", "d:/b"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    testing::internal::CaptureStderr();
    unique_fd reached;
    EXPECT_TRUE(build_directory_path(r.path, 0755, made_lines::shown, &reached));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(is_dir(r.made));
    EXPECT_NE(err.find(std::string("created directory `") + r.shown + "'"), std::string::npos)
        << err;
    struct stat held;
    ASSERT_TRUE(reached.valid());
    ASSERT_EQ(fstat(reached.get(), &held), 0);
    EXPECT_EQ(held.st_ino, status_of(r.made).st_ino);
  }
  // No drive change: the walk works through descriptors alone.
  EXPECT_TRUE(test_drive_changes().empty());
  EXPECT_EQ(std::filesystem::current_path().string(), dir);
}

TEST_F(walk_on_drives, a_drive_without_a_root_fails_before_anything_is_made) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(build_directory_path("q:/x/y", 0755, made_lines::none));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nidus: cannot create directory `q:/x/y': No such file or directory\n");
}

}  // namespace
