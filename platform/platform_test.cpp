// Unit tests of this host's platform file: path rules and canonicalisation,
// search-only descriptors, terminal width, device emulation and the
// status-feature table.
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/locale_guard.hpp"
#include "tests/scratch.hpp"

namespace {

// Runs the platform functions on the real host, with its working directory, a scratch directory, a
// pseudo-terminal and its locales, and compares the answers with fixed tables or with what the
// system itself reports. Most canonicalisation checks go through canonical, which expects success
// and hands back the text; the failure test calls canonicalise_path directly because it needs the
// return value and errno. Locale and device settings are process-wide, so what one test selects
// can be seen by tests that run after it in the same process.
std::string canonical(const char* name) {
  char out[platform_path_max];
  EXPECT_EQ(canonicalise_path(name, out, sizeof out), 0) << name;
  return out;
}

TEST(canonicalise_path, folds_without_looking_up_components) {
  char cwd[platform_path_max];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Rows with a relative name depend on where the test runs. At the root, here + "/b" would read
  // "//b", hence the separate case in the table.
  const std::string here = cwd;
  struct row {
    const char* input;
    std::string expected;
  };
  const row rows[] = {
      {"/x//y/./z/", "/x/y/z"},
      {"/..", "/"},
      {"/a/b/../../..", "/"},
      // A back-slash is a character of a name here, like any other.
      {"/x\\..\\..\\etc", "/x\\..\\..\\etc"},
      {"/a/x\\../b", "/a/x\\../b"},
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
  EXPECT_EQ(canonical("c\\d"), odd + "/c\\d");
}

TEST(canonicalise_path, reports_a_result_that_does_not_fit) {
  // Eight bytes hold seven characters and the terminator: "/abcdefgh" needs 10 and must fail,
  // "/abcdef" needs exactly 8 and must pass.
  char out[8];
  errno = 0;
  EXPECT_EQ(canonicalise_path("/abcdefgh", out, sizeof out), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(canonicalise_path("/abcdef", out, sizeof out), 0);
}

using descriptor_in_scratch = scratch_dir_test;

// A search-only descriptor on a directory takes attribute calls through
// the empty name or through its own name, and both reach that directory.
TEST_F(descriptor_in_scratch, a_search_only_descriptor_reaches_its_directory) {
  const std::string held = path("held");
  ASSERT_EQ(::mkdir(held.c_str(), 0700), 0);
  const int fd = ::open(held.c_str(), search_only_open_flag | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat direct {};
  struct stat by_empty_name {};
  struct stat by_name {};
  ASSERT_EQ(::stat(held.c_str(), &direct), 0);
  EXPECT_EQ(::fstatat(fd, "", &by_empty_name, empty_name_at_flag), 0);
  char name[descriptor_path_max];
  path_of_descriptor(fd, name);
  EXPECT_EQ(::stat(name, &by_name), 0) << name;
  // Device and inode number together identify a file, so equal pairs show that both routes reached
  // the held directory.
  for (const struct stat* seen : {&by_empty_name, &by_name}) {
    EXPECT_EQ(seen->st_dev, direct.st_dev);
    EXPECT_EQ(seen->st_ino, direct.st_ino);
  }
  ::close(fd);
}

TEST(terminal_columns, the_width_a_terminal_was_given_and_none_elsewhere) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  // The null device is no terminal, so the size request fails and the width is 0.
  EXPECT_EQ(terminal_columns(null_fd), 0u);
  ::close(null_fd);

  const int primary = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(primary, 0);
  ASSERT_EQ(::grantpt(primary), 0);
  ASSERT_EQ(::unlockpt(primary), 0);
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int secondary = ::open(::ptsname(primary), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(secondary, 0);
  // The fields are rows, columns and two pixel sizes, so 132 is the number expected back.
  const winsize size{24, 132, 0, 0};
  ASSERT_EQ(::ioctl(secondary, TIOCSWINSZ, &size), 0);
  EXPECT_EQ(terminal_columns(secondary), 132u);
  ::close(secondary);
  ::close(primary);
}

TEST(charset_is_utf8, follows_the_selected_locale) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  EXPECT_FALSE(charset_is_utf8());
  // A failed setlocale leaves the C locale selected, so skipping here has nothing to restore.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale here";
  EXPECT_TRUE(charset_is_utf8());
  std::setlocale(LC_CTYPE, "C");
}

TEST(select_host_locale, takes_the_users_locale_from_the_environment) {
  for (const char* name : {"C", utf8_locale}) {
    SCOPED_TRACE(name);
    const locale_in_environment user(name);
    select_host_locale();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), name);
  }
  const in_locale probe(utf8_locale);
  if (!probe.ok()) GTEST_SKIP() << no_utf8_locale;
  const locale_in_environment user(utf8_locale);
  select_host_locale();
  EXPECT_TRUE(charset_is_utf8());
}

TEST(device_emulation, knows_the_two_devices) {
  EXPECT_TRUE(enable_device_emulation("/dev/zero"));
  EXPECT_TRUE(device_emulation_enabled("/dev/zero"));
  EXPECT_FALSE(enable_device_emulation("/dev/null"));
}

TEST(path_rules, only_slash_separates_and_no_name_has_a_drive) {
  EXPECT_FALSE(host_has_drives());
  EXPECT_FALSE(startup_folds_back_slashes());
  EXPECT_TRUE(is_path_separator('/'));
  for (char c : {'\\', ':', '.', 'a', '\0'}) EXPECT_FALSE(is_path_separator(c)) << int(c);
  for (const char* name : {"C:", "C:x", "c:\\x", "", "/"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(drive_prefix_length(name), 0u);
    EXPECT_FALSE(is_bare_drive(name));
  }
  // Clearing errno first makes sure that the EINVAL checked below was set by this call.
  errno = 0;
  EXPECT_EQ(change_to_drive_of("C:x"), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(stat_features_for, table_rows_match_without_regard_to_case) {
  struct row {
    const char* name;
    unsigned expected;
  };
  // "dup" and "dupox" are one letter shorter and longer than "dupo": a table row has to match the
  // whole name, not a prefix or an extension of it.
  const row rows[] = {
      {"dupo", 0x34}, {"DUPO", 0x34}, {"Erado", 0x34}, {"nidus", 0x3E},
      {"dup", 0x3E},  {"dupox", 0x3E}, {"", 0x3E},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(stat_features_for(r.name), r.expected);
  }
}

}  // namespace
