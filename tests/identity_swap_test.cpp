// Every entry a program opens after probing it, exchanged with another
// entry between the probe and the open (the injector's swap, at the very
// call): each program must notice that what it opened is not what it
// probed, and neither read from nor write into nor remove anything of the
// entry put in its place. Where the open is itself the probe (a listed
// entry that is not examined by name first), what is exchanged in before
// it is simply what is there; what must hold then is that the open never
// follows a symbolic link put there.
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
  int status = 1;                 // how the run ends
  const char* said = "it was replaced after it was";  // in what it reports
  const char* watched = nullptr;  // what must stay as it was, when not the decoy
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
    // A link to a directory outside the tree, by its full name.
    make_symlink(path(base + "decoy_dir"), base + "decoy_link");
    const std::string decoy = path(base + row.decoy);
    if (row.decoy_of_another_user) {
      ASSERT_EQ(::chown(decoy.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    }
    const ino_t decoy_inode = status_of(decoy).st_ino;
    const std::string watched = row.watched != nullptr ? path(base + row.watched) : "";
    const tree_snapshot before = snapshot_of(row.watched != nullptr ? watched : decoy);
    const int decoy_copies = files_holding(path(base), decoy_bytes);

    run_request request;
    request.cwd = path(base);
    request.library_faults = {std::string(row.call) + ":swap=" + decoy +
                              ":when=" + std::to_string(row.when) +
                              ":path=" + path(base + row.at)};
    const run_result r = run(row.program, row.args, request);

    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    // The swap happened: the decoy stands at the name probed, as it was.
    const std::string swapped_in = path(base + row.at);
    ASSERT_EQ(status_of(swapped_in).st_ino, decoy_inode) << "the injector did not swap";
    EXPECT_EQ(snapshot_of(row.watched != nullptr ? watched : swapped_in), before)
        << "the decoy was changed";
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
      // Links followed: probed by name, then opened.
      {"dupo's directory below, under -L", "dupo", {"-rL", "src", "out"}, "openat", "src/sub",
       "decoy_dir", false},
      {"dupo's present destination directory", "dupo", {"-r", "src", "y"}, "openat", "y/src",
       "decoy_dir", false},
      {"dupo's present --parents directory", "dupo", {"--parents", "src/f", "p"}, "openat",
       "p/src", "decoy_dir", false},
      // Reached again after the copy, to be given the source's attributes.
      {"dupo's made --parents directory, given its attributes", "dupo",
       {"--parents", "-p", "src/f", "q"}, "openat", "q/src", "decoy_dir", false, 2},
      // Examined by name before it is entered: an operand, and a listed
      // directory whose device is looked at first.
      {"erado's directory operand entered", "erado", {"-r", "src/sub"}, "open", "src/sub",
       "decoy_dir", false},
      {"erado's listed directory entered, under --one-file-system", "erado",
       {"-r", "--one-file-system", "src"}, "open", "src/sub", "decoy_dir", false},
      {"nidus's made directory", "nidus", {"-p", "n/a/b"}, "openat", "n/a", "decoy_dir", false},
  });
}

// A listed directory is opened as its probe: a symbolic link to a
// directory outside exchanged in before that open is never followed. dupo
// copies the link as a link; erado cannot enter it and says so.
TEST_F(identity_swap, a_link_exchanged_for_a_listed_directory_is_never_followed) {
  check_rows({
      {"dupo's directory below", "dupo", {"-r", "src", "out"}, "openat", "src/sub", "decoy_link",
       false, 1, 0, "", "decoy_dir"},
      {"erado's directory entered", "erado", {"-r", "src"}, "open", "src/sub", "decoy_link", false,
       1, 1, "cannot change to directory `src/sub': Not a directory",
       "decoy_dir"},
  });
}

// A listed entry of one kind exchanged for one of another before the open
// that probes it is copied as what it is: a directory never read as a
// file, a file never entered.
TEST_F(identity_swap, an_entry_of_another_kind_exchanged_in_is_copied_as_what_it_is) {
  struct row {
    const char* what;
    const char* at;     // below src/
    const char* other;  // exchanged in
    bool directory;     // what the copy is
  };
  const row rows[] = {
      {"a listed file exchanged for a directory", "f", "decoy_dir", true},
      {"a listed directory exchanged for a file", "sub", "decoy_file", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_dir("src/sub");
    write_file("src/f", "f");
    write_file("src/sub/h", "h");
    make_dir("decoy_dir");
    write_file("decoy_dir/g", decoy_bytes);
    write_file("decoy_file", decoy_bytes);
    run_request request;
    request.cwd = dir;
    request.library_faults = {"openat:swap=" + path(r.other) +
                              ":when=1:path=" + path(std::string("src/") + r.at)};
    const run_result result = run("dupo", {"-r", "src", "out"}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string copy = std::string("out/") + r.at;
    if (r.directory) {
      EXPECT_TRUE(S_ISDIR(status_of(copy).st_mode));
      EXPECT_EQ(entries(copy), std::vector<std::string>{"g"});
      EXPECT_EQ(read_file(copy + "/g"), decoy_bytes);
    } else {
      EXPECT_TRUE(S_ISREG(status_of(copy).st_mode));
      EXPECT_EQ(read_file(copy), decoy_bytes);
    }
    for (const char* made : {"src", "out", "decoy_dir", "decoy_file"}) remove_tree(path(made));
  }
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
