// Unit tests of the platform seam: path canonicalisation and device emulation.
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/scratch.hpp"

namespace {

std::string canonical(const char* name) {
  char out[platform_path_max];
  EXPECT_EQ(canonicalise_path(name, out, sizeof out), 0) << name;
  return out;
}

TEST(canonicalise_path, folds_without_looking_up_components) {
  char cwd[platform_path_max];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  struct row {
    const char* input;
    std::string expected;
  };
  const row rows[] = {
      {"/x//y/./z/", "/x/y/z"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      {"\\a\\b", "/a/b"},
      {"/", "/"},
      {"//", "/"},
      {"no-such/../b", here == "/" ? "/b" : here + "/b"},
      {".", here},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(canonical(r.input), r.expected);
  }
}

// The directory is changed inside a fixture that changes it back.
class canonicalise_in_scratch : public scratch_dir_test {};

TEST_F(canonicalise_in_scratch, keeps_back_slashes_in_the_current_directory_name) {
  const std::string odd = path("a\\b");
  ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
  ASSERT_EQ(chdir(odd.c_str()), 0);
  EXPECT_EQ(canonical("c\\d"), odd + "/c/d");
}

TEST(canonicalise_path, reports_a_result_that_does_not_fit) {
  char out[8];
  errno = 0;
  EXPECT_EQ(canonicalise_path("/abcdefgh", out, sizeof out), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(canonicalise_path("/abcdef", out, sizeof out), 0);
}

TEST(device_emulation, knows_the_two_devices) {
  EXPECT_TRUE(enable_device_emulation("/dev/zero"));
  EXPECT_TRUE(device_emulation_enabled("/dev/zero"));
  EXPECT_FALSE(enable_device_emulation("/dev/null"));
  EXPECT_FALSE(host_has_drives());
}

}  // namespace
