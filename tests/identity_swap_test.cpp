// Every entry a program opens after probing it, exchanged with another
// entry between the probe and the open (the injector's swap, at the very
// call): each program must notice that what it opened is not what it
// probed, and neither read from nor write into nor remove anything of the
// entry put in its place.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

const std::string decoy_bytes = "decoy: none of this may move\n";

// What a tree holds: each name below it, the top included, with its
// permission bits, owner and type, and a file's bytes.
using tree_snapshot = std::map<std::string, std::string>;

std::string description_of(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) return "absent";
  std::string seen = std::to_string(status.st_mode & 07777) + " " +
                     std::to_string(status.st_uid) + " ";
  return seen + (S_ISDIR(status.st_mode) ? "<dir>" : file_contents(name));
}

tree_snapshot snapshot_of(const std::string& top) {
  tree_snapshot seen{{"", description_of(top)}};
  if (!fs::is_directory(fs::symlink_status(top))) return seen;
  for (const auto& entry : fs::recursive_directory_iterator(top))
    seen[fs::relative(entry.path(), top).string()] = description_of(entry.path().string());
  return seen;
}

// How many files below `top` hold `bytes`.
int files_holding(const std::string& top, const std::string& bytes) {
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(top))
    if (entry.is_regular_file() && file_contents(entry.path().string()) == bytes) ++found;
  return found;
}

struct swap_row {
  const char* what;               // the entry exchanged, for the trace
  const char* program;
  std::vector<std::string> args;
  const char* call;               // the injector's call name of the open
  const char* at;                 // the entry exchanged, in the scratch directory
  const char* decoy;              // "decoy_file" or "decoy_dir"
  bool decoy_of_another_user;     // a made entry is known by its owner alone
  int when = 1;                   // the open's number among the calls on `at`
};

class identity_swap : public scratch_test {
 protected:
  // Runs `row` in a world of its own, `base` in the scratch directory:
  // sources, present destinations and the decoys that are swapped in.
  void check_row(const swap_row& row, const std::string& base) {
    std::string command = row.program;
    for (const std::string& word : row.args) command += " " + word;
    SCOPED_TRACE(std::string(row.what) + ": " + command);
    for (const char* made : {"src/sub", "y/src", "p/src", "q", "n", "decoy_dir/inner"})
      make_dir(base + made);
    for (const char* file : {"src/f", "src/sub/h", "a", "x"}) write_file(base + file, file);
    ASSERT_EQ(::chmod(path(base + "src").c_str(), 0700), 0);  // what -p would give
    write_file(base + "decoy_file", decoy_bytes);
    write_file(base + "decoy_dir/g", decoy_bytes);
    const std::string decoy = path(base + row.decoy);
    if (row.decoy_of_another_user) {
      ASSERT_EQ(::chown(decoy.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    }
    const ino_t decoy_inode = status_of(decoy).st_ino;
    const tree_snapshot before = snapshot_of(decoy);
    const int decoy_copies = files_holding(path(base), decoy_bytes);

    run_request request;
    request.cwd = path(base);
    request.library_faults = {std::string(row.call) + ":swap=" + decoy +
                              ":when=" + std::to_string(row.when) +
                              ":path=" + path(base + row.at)};
    const run_result r = run(row.program, row.args, request);

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("it was replaced after it was"), std::string::npos) << r.err;
    // The swap happened: the decoy stands at the name probed, as it was.
    const std::string swapped_in = path(base + row.at);
    ASSERT_EQ(status_of(swapped_in).st_ino, decoy_inode) << "the injector did not swap";
    EXPECT_EQ(snapshot_of(swapped_in), before) << "the decoy was changed";
    EXPECT_EQ(files_holding(path(base), decoy_bytes), decoy_copies) << "the decoy's bytes were copied";
  }

  void check_rows(const std::vector<swap_row>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) check_row(rows[i], "r" + std::to_string(i) + "/");
  }
};

TEST_F(identity_swap, an_entry_exchanged_between_probe_and_open_is_left_alone) {
  check_rows({
      {"dupo's source file", "dupo", {"src/f", "out"}, "openat", "src/f", "decoy_file", false},
      {"dupo's present destination file", "dupo", {"a", "x"}, "openat", "x", "decoy_file", false},
      {"dupo's source directory", "dupo", {"-r", "src", "out"}, "openat", "src", "decoy_dir", false},
      {"dupo's directory below", "dupo", {"-r", "src", "out"}, "openat", "src/sub", "decoy_dir",
       false},
      {"dupo's present destination directory", "dupo", {"-r", "src", "y"}, "openat", "y/src",
       "decoy_dir", false},
      {"dupo's present --parents directory", "dupo", {"--parents", "src/f", "p"}, "openat",
       "p/src", "decoy_dir", false},
      // Reached again after the copy, to be given the source's attributes.
      {"dupo's made --parents directory, given its attributes", "dupo",
       {"--parents", "-p", "src/f", "q"}, "openat", "q/src", "decoy_dir", false, 2},
      {"erado's directory entered", "erado", {"-r", "src"}, "open", "src/sub", "decoy_dir", false},
      {"nidus's made directory", "nidus", {"-p", "n/a/b"}, "openat", "n/a", "decoy_dir", false},
  });
}

// What a run made is known to be its own by its owner: a directory of the
// same owner in its place is indistinguishable, one of another user's is not.
TEST_F(identity_swap, a_made_directory_exchanged_for_another_users_is_left_alone) {
  if (!running_as_root()) GTEST_SKIP() << "needs root: a directory another user owns swapped in";
  check_rows({
      {"dupo's made destination directory", "dupo", {"-r", "src", "out"}, "openat", "out",
       "decoy_dir", true},
      {"dupo's made --parents directory", "dupo", {"--parents", "src/f", "q"}, "openat", "q/src",
       "decoy_dir", true},
  });
}

// nidus knows the directory it made by what it probed just after making
// it: a directory as new (made by the same run a moment before, empty,
// its own) exchanged in before the open is told apart by that alone.
TEST_F(identity_swap, nidus_tells_its_new_directory_from_another_as_new) {
  make_dir("n");
  run_request request;
  request.cwd = path("n");
  request.library_faults = {"openat:swap=" + path("n/fresh") + ":when=1:path=" + path("n/a")};
  const run_result r = run("nidus", {"-p", "fresh", "a/b"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a': it was replaced after it was made\n"), std::string::npos) << r.err;
  EXPECT_EQ(entries("n/a"), std::vector<std::string>{}) << "made in the directory swapped in";
  EXPECT_EQ(entries("n/fresh"), std::vector<std::string>{});
}

}  // namespace
