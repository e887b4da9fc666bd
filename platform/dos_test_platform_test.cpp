// Unit tests of the test-only DOS host: its path rules, its drives and the
// canonicaliser that knows them. They run in dos_rules_tests, which links
// that host instead of this machine's platform file.
#include "platform/dos_test_platform.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.hpp"
#include "support/quote.hpp"
#include "tests/locale_guard.hpp"
#include "tests/scratch.hpp"

namespace {

TEST(dos_rules, both_separators_and_drive_prefixes) {
  EXPECT_TRUE(host_has_drives());
  EXPECT_TRUE(startup_folds_back_slashes());
  EXPECT_TRUE(is_path_separator('/'));
  EXPECT_TRUE(is_path_separator('\\'));
  EXPECT_FALSE(is_path_separator(':'));
  struct row {
    const char* name;
    std::size_t prefix;
    bool bare;
  };
  // A prefix is judged by position alone: "1:" counts although no drive has that letter, while
  // "ab:" has its colon one place too late.
  const row rows[] = {
      {"C:", 2, true}, {"c:x", 2, false}, {"1:", 2, true}, {":x", 0, false},
      {"", 0, false},  {"C", 0, false},   {"ab:", 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(drive_prefix_length(r.name), r.prefix);
    EXPECT_EQ(is_bare_drive(r.name), r.bare);
  }
}

// The DOS library has the C locale alone: a user's UTF-8 locale is not
// taken, and even where the process runs in one, names are shown as in C.
TEST(dos_rules, the_c_locale_whatever_the_user_names) {
  const in_locale probe(utf8_locale);
  if (!probe.ok()) GTEST_SKIP() << no_utf8_locale;
  const locale_in_environment user(utf8_locale);
  select_host_locale();
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  std::setlocale(LC_CTYPE, utf8_locale);
  EXPECT_FALSE(charset_is_utf8());
  EXPECT_STREQ(quote_name("\xc3\x96land"), "`\\303\\226land'");
  EXPECT_STREQ(escape_name("\xe6\x97\xa5"), "\xe6\\227\xa5");
}

// Drive d is a scratch directory with a current directory of its own; c is
// the host's root and current, standing in the scratch directory.
class dos_drives : public scratch_dir_test {
 protected:
  // The drive table is global to the process, so it is reset before d is mapped. Mapping also sets
  // d's current directory to its root, so d/sub has to be set afterwards.
  void SetUp() override {
    scratch_dir_test::SetUp();
    reset_test_drives();
    make_dir("d/sub");
    map_test_drive('D', path("d"));
    set_test_drive_directory('d', path("d/sub"));
  }
  void TearDown() override {
    reset_test_drives();
    scratch_dir_test::TearDown();
  }

  // EXPECT_EQ is used because the fatal ASSERT macros cannot be used in a function that returns a
  // value.
  static std::string canonical(const char* name) {
    char out[platform_path_max];
    EXPECT_EQ(canonicalise_path(name, out, sizeof out), 0) << name;
    return out;
  }
};

TEST_F(dos_drives, canonical_names_carry_their_drive_and_its_directory) {
  struct row {
    const char* input;
    std::string expected;
  };
  // A drive-relative name starts from that drive's directory. "d:a\..\..\..\b" begins as "d:/sub",
  // grows to "d:/sub/a", shrinks to "d:/sub" and then "d:", where the third ".." removes nothing,
  // and ends as "d:/b". A separator after the prefix skips the directory, so "D:\" is the root.
  const row rows[] = {
      {"a\\b", "c:" + dir + "/a/b"},
      {"\\x\\\\y\\.\\z\\", "c:/x/y/z"},
      {"D:", "d:/sub"},
      {"d:a\\..\\..\\..\\b", "d:/b"},
      {"D:\\", "d:/"},
      {"D:/x/../y", "d:/y"},
      {"c:..", "c:" + dir.substr(0, dir.rfind('/'))},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    EXPECT_EQ(canonical(r.input), r.expected);
  }
  char out[platform_path_max];
  errno = 0;
  EXPECT_EQ(canonicalise_path("q:x", out, sizeof out), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(dos_drives, a_drive_change_keeps_each_drive_directory) {
  const int start = current_drive();
  // Only the prefix counts, so "anything" need not exist. Leaving c stores the working directory,
  // which is what return_to_drive goes back to.
  ASSERT_EQ(change_to_drive_of("D:anything"), 0);
  char cwd[platform_path_max];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), path("d/sub"));
  EXPECT_EQ(canonical("x"), "d:/sub/x");
  ASSERT_EQ(return_to_drive(start), 0);
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir);
  // Changes are recorded in lower case whatever the name's case, and the reset in SetUp emptied
  // the list.
  EXPECT_EQ(test_drive_changes(), (std::vector<char>{'d', 'c'}));

  errno = 0;
  EXPECT_EQ(change_to_drive_of("nodrive"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(change_to_drive_of("q:x"), -1);
}

TEST_F(dos_drives, the_root_is_that_of_the_current_drive) {
  struct stat root;
  struct stat expected;
  // Selecting moves only the current-drive index, not the working directory; that is enough here
  // because the root is looked up by drive.
  select_test_drive('d');
  ASSERT_EQ(root_directory_status(&root), 0);
  ASSERT_EQ(stat(path("d").c_str(), &expected), 0);
  EXPECT_EQ(root.st_ino, expected.st_ino);
  select_test_drive('c');
  ASSERT_EQ(root_directory_status(&root), 0);
  ASSERT_EQ(stat("/", &expected), 0);
  EXPECT_EQ(root.st_ino, expected.st_ino);
}

}  // namespace
