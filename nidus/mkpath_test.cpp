// Unit tests of directory creation and the -p walk, with the process state checked after.
#include "nidus/mkpath.hpp"

#include "platform/platform.hpp"
#include "support/error.hpp"
#include "tests/scratch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test runs inside a fresh scratch directory under a known umask, and
// checks that neither the working directory nor the umask leaks out.
class mkpath_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    // Diagnostics start with this name, so the expected texts below begin with "nidus: ".
    tool_name = "nidus";
    // umask() returns the mask it replaces, so this one call installs the known mask and saves the
    // caller's for TearDown.
    original_mask = umask(test_mask);
  }

  void TearDown() override {
    umask(original_mask);
    scratch_dir_test::TearDown();
  }

  // The umask and the working directory are as the test set them.
  void expect_state_restored() const {
    // A umask can be read through this call only by setting one. Passing test_mask returns the
    // mask in force and also puts the known one back, so a leak in one row of a table does not
    // carry over into the next.
    mode_t mask = umask(test_mask);
    EXPECT_EQ(mask, test_mask) << "umask not restored";
    EXPECT_EQ(fs::current_path().string(), dir) << "working directory not restored";
  }

  static constexpr mode_t test_mask = 027;
  mode_t original_mask = 0;
};

TEST_F(mkpath_test, walk_creates_each_missing_component_with_exactly_the_mode) {
  testing::internal::CaptureStderr();
  // 0751 is chosen to clash with the mask: under 027 a plain mkdir would give 0751 & ~027 = 0750.
  // The mode checks below therefore fail if the walk lets the umask clip what it makes.
  EXPECT_TRUE(build_directory_path("a/b/c", 0751, made_lines::shown));
  std::string err = testing::internal::GetCapturedStderr();

  std::string base = dir;
  // The whole output is compared, which pins parent before child, one line for each directory, and
  // canonical names although the path was given as relative.
  EXPECT_EQ(err, "nidus: created directory `" + base + "/a'\n" +
                     "nidus: created directory `" + base + "/a/b'\n" +
                     "nidus: created directory `" + base + "/a/b/c'\n");
  for (const char* name : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mode_of(name), 0751u);
  }
  expect_state_restored();
}

TEST_F(mkpath_test, existing_components_pass_silently) {
  fs::create_directories(path("a/b"));
  fs::create_directory_symlink(path("a/b"), path("link"));
  struct row {
    const char* path;
    // Null stands for a row where the walk must make nothing and print nothing.
    const char* created;  // the one directory the walk must make, or null
  };
  const row rows[] = {
      {".", nullptr},
      {"a/b", nullptr},
      {"a//b/", nullptr},
      {"link", nullptr},
      {"a/b/c", "a/b/c"},
      {"link/d", "a/b/d"},
      {"./a/./e", "a/e"},
      {"nowhere/..", nullptr},
  };
  // The rows share one tree, so what one row makes is still there for the next; each non-null row
  // therefore names a different directory. For "link/d" the canonical form keeps the link's name,
  // and the link is followed when the walk enters it, so the new directory shows up as a/b/d.
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(build_directory_path(r.path, 0755, made_lines::shown));
    std::string err = testing::internal::GetCapturedStderr();
    if (r.created == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find("created directory"), std::string::npos) << err;
      EXPECT_TRUE(fs::is_directory(path(r.created)));
    }
    expect_state_restored();
  }
  // The text "nowhere/.." cancels out before anything is looked up, so the missing name must not
  // appear on disk.
  EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_F(mkpath_test, dot_dot_removes_the_component_before_it_without_creating_it) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(build_directory_path("a/../b", 0755, made_lines::shown));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "nidus: created directory `" + dir + "/b'\n");
  // Making "a" and then stepping back out of it would also end at "b"; this check tells the two
  // ways apart.
  EXPECT_FALSE(fs::exists(path("a")));
  EXPECT_TRUE(fs::is_directory(path("b")));
  expect_state_restored();
}

TEST_F(mkpath_test, a_component_that_is_not_a_directory_stops_the_walk) {
  write_file("f", "x");
  struct row {
    const char* path;
    // A std::string, because two of the messages contain the scratch directory's name, which is
    // known only at run time.
    std::string message;
  };
  const row rows[] = {
      // The path itself: named as the caller gave it.
      {"f", "nidus: `f' exists but is not a directory\n"},
      // A prefix: named by its canonical form; nothing below it is tried.
      {"f/b/c", "nidus: `" + dir + "/f' exists but is not a directory\n"},
      {"new/../f/b", "nidus: `" + dir + "/f' exists but is not a directory\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(build_directory_path(r.path, 0755, made_lines::none));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    expect_state_restored();
  }
  // "new/../f/b" reduces to f/b below the scratch directory, so the walk must fail at f without
  // having made "new".
  EXPECT_FALSE(fs::exists(path("new")));
}

TEST_F(mkpath_test, a_walk_failing_halfway_keeps_what_it_made_and_restores_state) {
  // A component longer than any name the file system allows.
  std::string too_long(300, 'x');
  // The overlong name comes third: two directories can be made before the failure, and one
  // component is left over that must not be tried.
  std::string path = "a/b/" + too_long + "/c";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(build_directory_path(path.c_str(), 0700, made_lines::shown));
  std::string err = testing::internal::GetCapturedStderr();

  std::string base = dir;
  // Success lines and the failure share standard error, so one comparison shows their order and
  // that nothing follows the failure.
  EXPECT_EQ(err, "nidus: created directory `" + base + "/a'\n" +
                     "nidus: created directory `" + base + "/a/b'\n" +
                     "nidus: cannot create directory `" + base + "/a/b/" + too_long +
                     "': File name too long\n");
  EXPECT_EQ(mode_of("a"), 0700u);
  EXPECT_EQ(mode_of("a/b"), 0700u);
  // An empty b shows that the walk left nothing behind below the last directory it made.
  EXPECT_TRUE(fs::is_empty(dir + "/a/b"));
  expect_state_restored();
}

TEST_F(mkpath_test, a_path_too_long_to_canonicalise_fails_before_any_walk) {
  // Short components, so only the whole name is too long.
  std::string path;
  while (path.size() <= platform_path_max) path += "abcdefg/";
  // The loop ends on a slash, and the cut at the last slash drops both that slash and this "z".
  // With a limit of 4096, for example, the loop stops at 4104 characters and parent keeps 4103,
  // still over the limit before the working directory is put in front.
  path += "z";
  std::string parent = path.substr(0, path.rfind('/'));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(build_directory_path(parent.c_str(), 0755, made_lines::shown));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "nidus: cannot create directory `" + parent + "': File name too long\n");
  // The first component is short and could be made, so its absence shows that the length was
  // refused before the walk began.
  EXPECT_FALSE(fs::exists(dir + "/abcdefg"));
  expect_state_restored();
}

// One call of ensure_directory and what it must do. `created` is compared only for rows that
// succeed, and an empty message means no output at all.
struct ensure_case {
  const char* name;
  bool succeeds;
  bool created;
  const char* message;  // after "nidus: "
};

TEST_F(mkpath_test, ensure_directory_creates_accepts_or_explains) {
  fs::create_directory(path("d"));
  fs::create_directory_symlink(path("d"), path("to_d"));
  write_file("f", "x");
  // The link occupies the name, so creation fails with "File exists", yet following it finds no
  // directory. The expected message is therefore the creation error and not "exists but is not a
  // directory".
  fs::create_symlink(path("missing"), path("dangling"));
  const ensure_case cases[] = {
      {"new", true, true, ""},
      {"d", true, false, ""},
      {"to_d", true, false, ""},
      {"f", false, false, "`shown' exists but is not a directory\n"},
      {"dangling", false, false, "cannot create directory `shown': File exists\n"},
      {"no/such", false, false, "cannot create directory `shown': No such file or directory\n"},
  };
  for (const ensure_case& row : cases) {
    SCOPED_TRACE(row.name);
    // Starting from the opposite of the expected value makes a call that leaves `created`
    // unwritten fail the check below.
    bool created = !row.created;
    testing::internal::CaptureStderr();
    // The second argument differs from every name in the table, so a message built from the real
    // name would not match.
    EXPECT_EQ(ensure_directory(row.name, "shown", 0750, &created), row.succeeds);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, row.message[0] == '\0' ? "" : std::string("nidus: ") + row.message);
    if (row.succeeds) {
      EXPECT_EQ(created, row.created);
    }
  }
  // Outside a walk the umask applies.
  EXPECT_EQ(mode_of("new"), 0750u & ~test_mask);
}

// A directory found where one was just made passes for new by its birth,
// cut as coarsely as its file system stores it, or, where no birth is
// recorded, by having no entries and no more than two links.
TEST(could_be_made_since, judges_by_birth_or_else_by_entries_and_links) {
  struct row {
    const char* what;
    found_directory found;
    struct timespec before;
    bool is_new;
  };
  const auto born = [](time_t seconds, long nanoseconds) {
    found_directory found;
    found.birth_recorded = true;
    found.birth = {seconds, nanoseconds};
    found.links = 7;  // the birth decides: entries added since change nothing
    return found;
  };
  const auto unborn = [](bool listed, bool empty, nlink_t links) {
    found_directory found;
    found.listed = listed;
    found.empty = empty;
    found.links = links;
    return found;
  };
  const row rows[] = {
      {"born after", born(10, 500'000'001), {10, 400'000'000}, true},
      {"born at that very time", born(10, 123'456'789), {10, 123'456'789}, true},
      {"born a nanosecond before", born(10, 123'456'788), {10, 123'456'789}, false},
      {"born a second before", born(9, 123'456'789), {10, 123'456'789}, false},
      {"stored to 10 ms", born(10, 110'000'000), {10, 119'999'999}, true},
      {"stored to 10 ms, a step before", born(10, 110'000'000), {10, 120'000'000}, false},
      {"stored to 100 ns", born(10, 123'456'700), {10, 123'456'789}, true},
      {"stored to the second", born(10, 0), {11, 900'000'000}, true},
      {"stored to the second, two before", born(10, 0), {12, 100'000'000}, false},
      {"no birth: empty, two links", unborn(true, true, 2), {10, 0}, true},
      {"no birth: links not counted", unborn(true, true, 1), {10, 0}, true},
      {"no birth: not listed", unborn(false, false, 2), {10, 0}, true},
      {"no birth: an entry", unborn(true, false, 2), {10, 0}, false},
      {"no birth: a subdirectory", unborn(false, false, 3), {10, 0}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(could_be_made_since(r.found, r.before), r.is_new);
  }
}

}  // namespace
