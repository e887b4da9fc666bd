// The dupo program as a user meets it: command forms, option errors, the
// per-file decisions, the data copy and every reported failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.hpp"

namespace {

const std::string try_help = "Try `dupo --help' for more information.\n";

class dupo_cli : public scratch_test {
 protected:
  run_result dupo(std::vector<std::string> args, run_request request = {}) const {
    return run("dupo", std::move(args), std::move(request));
  }

  // A run with system-call faults limited to calls that name `paths`
  // (relative to the scratch directory), by name or by descriptor.
  run_result dupo_with_faults(std::vector<std::string> args, std::vector<std::string> faults,
                              const std::vector<std::string>& paths,
                              run_request request = {}) const {
    request.faults = std::move(faults);
    // The tracer resolves a relative name only when it exists at start;
    // the absolute one catches descriptors of files made later.
    for (const std::string& name : paths) {
      request.fault_paths.push_back(name);
      request.fault_paths.push_back(path(name));
    }
    return dupo(std::move(args), std::move(request));
  }

  // A directory the unprivileged user owns and may write in.
  void make_user_dir(std::string_view relative) {
    make_dir(relative);
    give_to_unprivileged(path(relative));
  }

  // Where holes of a file begin and end: the first data offset and the
  // first hole after it.
  std::pair<off_t, off_t> first_data_and_hole(std::string_view relative) const {
    const int descriptor = ::open(path(relative).c_str(), O_RDONLY);
    if (descriptor < 0) return {-1, -1};
    const off_t data = ::lseek(descriptor, 0, SEEK_DATA);
    const off_t hole = ::lseek(descriptor, data < 0 ? 0 : data, SEEK_HOLE);
    ::close(descriptor);
    return {data, hole};
  }

  // Whether the scratch file system keeps holes at all.
  bool holes_are_kept() const {
    const std::string probe = path("hole-probe");
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0) return false;
    const bool resized = ::ftruncate(descriptor, 1 << 20) == 0;
    ::close(descriptor);
    struct stat status {};
    const bool kept = resized && ::stat(probe.c_str(), &status) == 0 && status.st_blocks == 0;
    ::unlink(probe.c_str());
    return kept;
  }
};

// For a test that needs a file of another user inside the user's own
// directory, which only root can arrange.
#define NEEDS_ROOT()                                                                    \
  do {                                                                                  \
    if (!running_as_root()) GTEST_SKIP() << "needs root to give a file to another user"; \
  } while (0)

// --- command forms ----------------------------------------------------------

TEST_F(dupo_cli, the_three_command_forms) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> copies;  // name, content
  };
  const row rows[] = {
      {{"a", "new"}, {{"new", "alpha"}}},
      {{"a", "b", "d"}, {{"d/a", "alpha"}, {"d/b", "beta"}}},
      {{"--target-directory=d", "a", "b"}, {{"d/a", "alpha"}, {"d/b", "beta"}}},
      {{"--target-directory", "d", "a"}, {{"d/a", "alpha"}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[0] + " ... " + r.args.back());
    write_file("a", "alpha");
    write_file("b", "beta");
    make_dir("d");
    const run_result result = dupo(r.args);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const auto& [name, content] : r.copies) EXPECT_EQ(read_file(name), content) << name;
    std::filesystem::remove_all(path("d"));
    std::filesystem::remove(path("new"));
  }
}

TEST_F(dupo_cli, a_failed_operand_does_not_stop_the_others) {
  write_file("a", "alpha");
  make_dir("d");
  const run_result r = dupo({"nothere", "a", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dupo: cannot stat `nothere': No such file or directory\n");
  EXPECT_EQ(read_file("d/a"), "alpha");
}

TEST_F(dupo_cli, a_source_ending_in_dot_dot_lands_on_the_directory_itself) {
  make_dir("src/sub");
  write_file("src/f", "eff");
  make_dir("out");
  const run_result r = dupo({"-R", "src/sub/..", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("out/f"), "eff");
  EXPECT_TRUE(exists("out/sub"));
  EXPECT_FALSE(exists("f")) << "copied into out/.. instead";
}

TEST_F(dupo_cli, destination_with_a_trailing_slash_names_a_file_inside) {
  write_file("file", "x");
  const run_result r = dupo({"file", "newdir/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dupo: cannot create regular file `newdir/file': No such file or directory\n");
}

TEST_F(dupo_cli, strip_trailing_slashes_changes_the_reported_source_name) {
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"-Rv", "--strip-trailing-slashes", "src/", "out"}, "`src' -> `out/src'\n"},
      {{"-Rv", "src/", "out"}, "`src/' -> `out/src'\n"},
  };
  for (const auto& [args, first_line] : rows) {
    SCOPED_TRACE(args[1]);
    make_dir("src");
    write_file("src/f", "eff");
    make_dir("out");
    const run_result r = dupo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), first_line);
    EXPECT_EQ(read_file("out/src/f"), "eff");
    std::filesystem::remove_all(path("out"));
  }
}

// --- option and operand errors ----------------------------------------------

TEST_F(dupo_cli, usage_errors_name_the_problem_and_copy_nothing) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string valid_sparse = "Valid arguments are:\n  - `never'\n  - `auto'\n  - `always'\n";
  const row rows[] = {
      {{}, "dupo: missing file arguments\n"},
      {{"a"}, "dupo: missing destination file\n"},
      {{"--target-directory=d"}, "dupo: missing file arguments\n"},
      {{"a", "b", "f"}, "dupo: copying multiple files, but last argument `f' is not a directory\n"},
      {{"--target-directory=f", "a"}, "dupo: specified target, `f' is not a directory\n"},
      {{"--target-directory=none", "a"}, "dupo: specified target, `none' is not a directory\n"},
      {{"--parents", "a", "new"},
       "dupo: when preserving paths, the destination `new' must be a directory\n"},
      {{"--parents", "a", "f"},
       "dupo: when preserving paths, the destination `f' must be a directory\n"},
      {{"-s", "-l", "a", "new"}, "dupo: cannot make both hard and symbolic links\n"},
      {{"--sparse=x", "a", "new"}, "dupo: invalid argument `x' for `--sparse'\n" + valid_sparse},
      {{"--sparse=a", "a", "new"}, "dupo: ambiguous argument `a' for `--sparse'\n" + valid_sparse},
      {{"-Q", "a", "new"}, "dupo: invalid option -- Q\n"},
      {{"a", "new", "-S"}, "dupo: option requires an argument -- S\n"},
  };
  write_file("a", "alpha");
  write_file("b", "beta");
  write_file("f", "eff");
  make_dir("d");
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0]);
    const run_result result = dupo(r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err + try_help);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(exists("new"));
    EXPECT_FALSE(exists("d/a"));
    EXPECT_EQ(read_file("f"), "eff");
  }
}

TEST_F(dupo_cli, help_and_version) {
  const run_result help = dupo({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: dupo [OPTION]... SOURCE DEST\n"
                           "  or:  dupo [OPTION]... SOURCE... DIRECTORY\n"
                           "  or:  dupo [OPTION]... --target-directory=DIRECTORY SOURCE...\n"));
  EXPECT_TRUE(help.out.ends_with("\nReport problems to <corvale-devel@corvale.org>.\n"));
  EXPECT_EQ(help.out.find("--version-control"), std::string::npos);
  EXPECT_EQ(help.out.find("--path"), std::string::npos);

  const run_result version = dupo({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "dupo (corvale) " CORVALE_VERSION);
}

TEST_F(dupo_cli, dash_capital_p_warns_once_and_keeps_the_source_path) {
  make_dir("a");
  write_file("a/b", "bee");
  make_dir("dir");
  const run_result r = dupo({"-P", "-P", "a/b", "dir"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "dupo: Warning: the meaning of `-P' will change in the future to conform to POSIX.\n"
            "Use `--parents' for the old meaning, and `--no-dereference' for the new one.\n");
  EXPECT_EQ(read_file("dir/a/b"), "bee");
}

TEST_F(dupo_cli, dash_capital_v_warns_then_acts_as_backup_with_its_word) {
  write_file("a", "new");
  write_file("b", "old");
  const run_result r = dupo({"-V", "numbered", "a", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "dupo: warning: --version-control (-V) is obsolete;  support for it\n"
            "will be removed in some future release.  Use --backup=numbered instead.\n");
  EXPECT_EQ(read_file("b"), "new");
  EXPECT_EQ(read_file("b.~1~"), "old");
}

// --- same file, skips and refusals ------------------------------------------

TEST_F(dupo_cli, engine_refusals_leave_the_destination_alone) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"nothere", "new"}, "dupo: cannot stat `nothere': No such file or directory\n"},
      {{"e", "new"}, "dupo: omitting directory `e'\n"},
      {{"a", "loop"}, "dupo: cannot stat `loop': Too many levels of symbolic links\n"},
      {{"f", "f"}, "dupo: `f' and `f' are the same file\n"},
      {{"f", "hard"}, "dupo: `f' and `hard' are the same file\n"},
      {{"-R", "e", "f"}, "dupo: cannot overwrite non-directory `f' with directory `e'\n"},
      {{"a", "d"}, "dupo: cannot overwrite directory `d/a' with non-directory\n"},
      {{"a", "f/x"}, "dupo: accessing `f/x': Not a directory\n"},
      {{"-b", "--suffix=X", "fX", "f"},
       "dupo: backing up `f' would destroy source;  `fX' not copied\n"},
  };
  write_file("a", "alpha");
  write_file("f", "eff");
  write_file("fX", "source");
  ASSERT_EQ(::link(path("f").c_str(), path("hard").c_str()), 0);
  make_dir("d/a");
  make_dir("e");
  make_symlink("loop", "loop");
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.args[1]);
    const run_result result = dupo(r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(read_file("f"), "eff");
    EXPECT_FALSE(exists("new"));
    EXPECT_EQ(read_file("fX"), "source");
  }
}

TEST_F(dupo_cli, link_of_a_file_onto_itself_is_a_silent_success) {
  write_file("f", "eff");
  const run_result r = dupo({"-l", "-v", "f", "f"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file("f"), "eff");
}

TEST_F(dupo_cli, a_backup_lets_a_hard_link_of_the_source_be_replaced) {
  write_file("f", "eff");
  ASSERT_EQ(::link(path("f").c_str(), path("hard").c_str()), 0);
  const run_result r = dupo({"--backup=simple", "f", "hard"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("hard"), "eff");
  EXPECT_EQ(status_of("hard~").st_ino, status_of("f").st_ino);
  EXPECT_NE(status_of("hard").st_ino, status_of("f").st_ino);
}

TEST_F(dupo_cli, force_and_backup_of_one_file_copies_it_to_its_backup_name) {
  write_file("f", "eff");
  const run_result r = dupo({"-f", "-b", "f", "f"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("f~"), "eff");
  EXPECT_EQ(read_file("f"), "eff");
  EXPECT_EQ(status_of("f").st_nlink, 1u);
}

// Times are compared to the nanosecond: a file system that keeps them so
// tells a source saved a moment after its copy from the copy.
TEST_F(dupo_cli, update_copies_only_a_newer_source) {
  struct row {
    const char* name;
    struct timespec source_mtime;
    bool copied;
  };
  const row rows[] = {
      {"equal", {1000000, 500}, false},
      {"older by a second", {999999, 500}, false},
      {"older by a nanosecond", {1000000, 499}, false},
      {"newer by a nanosecond", {1000000, 501}, true},
      {"newer by a second", {1000001, 0}, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    write_file("a", "new");
    write_file("b", "old");
    set_mtime("a", r.source_mtime);
    set_mtime("b", {1000000, 500});
    const run_result result = dupo({"-u", "-v", "a", "b"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file("b"), r.copied ? "new" : "old");
    EXPECT_EQ(result.out, r.copied ? "`a' -> `b'\n" : "");
  }
}

TEST_F(dupo_cli, interactive_answers_on_a_terminal) {
  const std::pair<const char*, const char*> rows[] = {
      {"n\n", "old"}, {"yes\n", "new"}, {"", "old"}};
  for (const auto& [answer, content] : rows) {
    SCOPED_TRACE(answer);
    write_file("a", "new");
    write_file("b", "old");
    run_request request;
    request.input_is_tty = true;
    request.input = answer;
    const run_result r = dupo({"-i", "a", "b"}, request);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "dupo: overwrite `b'? ");
    EXPECT_EQ(read_file("b"), content);
  }
}

TEST_F(dupo_cli, interactive_on_a_read_only_destination_adds_owner_write) {
  write_file("a", "new");
  make_dir("w");
  write_file("w/b", "old", 0444);
  give_to_unprivileged(path("w"));
  run_request request;
  request.input_is_tty = true;
  request.input = "y\n";
  request.unprivileged = true;
  const run_result r = dupo({"-i", "a", "w/b"}, request);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "dupo: overwrite `w/b', overriding mode 0444? ");
  EXPECT_EQ(read_file("w/b"), "new");
  EXPECT_EQ(mode_of("w/b"), 0644u);
}

TEST_F(dupo_cli, interactive_reports_a_mode_it_cannot_change) {
  NEEDS_ROOT();
  write_file("a", "new");
  make_user_dir("w");
  write_file("w/b", "old", 0444);  // still root's
  run_request request;
  request.input_is_tty = true;
  request.input = "y\n";
  request.unprivileged = true;
  const run_result r = dupo({"-i", "a", "w/b"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "dupo: overwrite `w/b', overriding mode 0444? dupo: w/b: Operation not permitted\n");
  EXPECT_EQ(read_file("w/b"), "old");
}

TEST_F(dupo_cli, into_existing_directory_with_a_file_of_that_name_replaces_it) {
  write_file("a", "alpha");
  make_dir("d");
  write_file("d/a", "old");
  const run_result r = dupo({"-v", "a", "d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "`a' -> `d/a'\n");
  EXPECT_EQ(read_file("d/a"), "alpha");
}

TEST_F(dupo_cli, hard_links_are_tracked_per_operand_only) {
  write_file("a", "alpha");
  ASSERT_EQ(::link(path("a").c_str(), path("h").c_str()), 0);
  make_dir("d");
  const run_result r = dupo({"-d", "a", "h", "d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("d/h"), "alpha");
  EXPECT_NE(status_of("d/a").st_ino, status_of("d/h").st_ino);
}

TEST_F(dupo_cli, no_dereference_writes_a_file_through_a_link_destination) {
  write_file("a", "alpha");
  write_file("t", "old");
  make_symlink("t", "l");
  const run_result r = dupo({"-d", "a", "l"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(status_of("l").st_mode));
  EXPECT_EQ(read_file("t"), "alpha");
}

TEST_F(dupo_cli, force_with_symbolic_link_removes_the_destination_first) {
  write_file("a", "alpha");
  write_file("b", "old");
  const run_result r = dupo({"-f", "-s", "a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(status_of("b").st_mode));
  EXPECT_EQ(read_file("b"), "alpha");
}

// --- attributes -------------------------------------------------------------

TEST_F(dupo_cli, preserve_keeps_mode_and_times_which_a_plain_copy_masks) {
  write_file("a", "alpha", 0777);
  set_mtime("a", {123456789, 987654321});
  run_request request;
  request.umask = 022;
  // Kept first: reading the source moves its access time.
  ASSERT_EQ(dupo({"-p", "a", "kept"}, request).status, 0);
  ASSERT_EQ(dupo({"a", "plain"}, request).status, 0);
  EXPECT_EQ(mode_of("plain"), 0755u);
  EXPECT_EQ(mode_of("kept"), 0777u);
  // To the nanosecond, both times.
  EXPECT_EQ(status_of("kept").st_mtim.tv_sec, 123456789);
  EXPECT_EQ(status_of("kept").st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(status_of("kept").st_atim.tv_nsec, 987654321);
  EXPECT_NE(status_of("plain").st_mtime, 123456789);
}

TEST_F(dupo_cli, preserve_without_privilege_is_silent_about_a_refused_owner) {
  NEEDS_ROOT();
  write_file("s", "root's", 0644);  // owned by root
  set_mtime("s", {123456789, 0});
  make_user_dir("w");
  run_request request;
  request.unprivileged = true;
  const run_result r = dupo({"-p", "s", "w/c"}, request);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(status_of("w/c").st_uid, unprivileged_uid());
  EXPECT_EQ(status_of("w/c").st_mtime, 123456789);
  EXPECT_EQ(mode_of("w/c"), 0644u);
}

TEST_F(dupo_cli, preserve_fails_when_times_cannot_be_set) {
  NEEDS_ROOT();
  write_file("a", "alpha");
  make_user_dir("w");
  write_file("w/b", "old", 0666);  // writable, but root's
  run_request request;
  request.unprivileged = true;
  const run_result r = dupo({"-p", "a", "w/b"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dupo: preserving times for `w/b': Operation not permitted\n");
  EXPECT_EQ(read_file("w/b"), "alpha");
}

TEST_F(dupo_cli, failed_owner_and_mode_changes) {
  struct row {
    std::vector<std::string> args;
    const char* fault;
    const char* target;
    std::string err;
    int status;
  };
  const row rows[] = {
      {{"-p", "a", "b"},
       "chown,fchown,fchownat,lchown:error=EIO",
       "b",
       "dupo: preserving ownership for `b': Input/output error\n",
       1},
      {{"-p", "a", "old"},
       "chmod,fchmod,fchmodat:error=EIO",
       "old",
       "dupo: setting permissions for `old': Input/output error\n",
       1},
      // A new directory always gets its final mode; only -p makes a failure fatal.
      {{"-R", "d", "e"},
       "chmod,fchmod,fchmodat:error=EIO",
       "e",
       "dupo: setting permissions for `e': Input/output error\n",
       0},
      {{"-Rp", "d", "e"},
       "chmod,fchmod,fchmodat:error=EIO",
       "e",
       "dupo: setting permissions for `e': Input/output error\n",
       1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.target);
    write_file("a", "alpha");
    write_file("old", "old");
    make_dir("d");
    const run_result result = dupo_with_faults(r.args, {r.fault}, {r.target});
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    std::filesystem::remove_all(path("e"));
    std::filesystem::remove(path("b"));
  }
}

// --- data copy ---------------------------------------------------------------

TEST_F(dupo_cli, an_empty_source_gives_an_empty_file_without_writing) {
  write_file("empty", "");
  write_file("full", "content");
  // Any write would fail, so success shows that none was made.
  for (const char* dest : {"new", "full"}) {
    SCOPED_TRACE(dest);
    const run_result r = dupo_with_faults({"empty", dest}, {"write:error=EIO"}, {dest});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(dest));
    EXPECT_EQ(read_file(dest), "");
  }
}

TEST_F(dupo_cli, sparse_always_makes_holes_of_whole_zero_blocks_only) {
  if (!holes_are_kept()) GTEST_SKIP() << "the scratch file system keeps no holes";
  std::string blocks(3 * 4096, '\0');
  blocks[4096 + 100] = 'x';  // the middle block holds one non-zero byte
  write_file("three", blocks);
  struct row {
    const char* when;
    off_t first_data;
    off_t first_hole;
  };
  const row rows[] = {{"--sparse=always", 4096, 8192},
                      {"--sparse=auto", 0, 3 * 4096},
                      {"--sparse=never", 0, 3 * 4096}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.when);
    const run_result result = dupo({r.when, "three", "copy"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file("copy"), blocks);
    EXPECT_EQ(first_data_and_hole("copy"), std::make_pair(r.first_data, r.first_hole));
    std::filesystem::remove(path("copy"));
  }
}

// Where every block is written the system moves the data in chunks; where a
// chunk fails, reads and writes go on from there. Either way the copy is
// the source's bytes, every block written, a hole of the source included.
TEST_F(dupo_cli, data_moved_by_the_system_or_read_where_that_stops) {
  const std::string part(4 << 20, 'a');
  write_file("src", part);
  ASSERT_EQ(::truncate(path("src").c_str(), 5 << 20), 0);  // a hole of 1 MiB
  {
    std::ofstream out(path("src"), std::ios::binary | std::ios::app);
    out << std::string(4 << 20, 'b');
  }
  const std::string source = read_file("src");
  ASSERT_EQ(source.size(), std::size_t{9} << 20);
  for (const char* fault : {"", "sendfile:EIO:when=1", "sendfile:EIO:when=2",
                            "sendfile:EINVAL:when=2+"}) {
    SCOPED_TRACE(fault);
    run_request request;
    if (*fault != '\0') request.library_faults = {fault};
    const run_result result = dupo({"--sparse=never", "src", "copy"}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file("copy") == source);
    if (holes_are_kept()) {
      EXPECT_EQ(first_data_and_hole("copy"), std::make_pair(off_t{0}, off_t{9} << 20));
    }
    std::filesystem::remove(path("copy"));
  }
}

TEST_F(dupo_cli, sparse_always_keeps_the_length_of_a_file_ending_in_zeros) {
  if (!holes_are_kept()) GTEST_SKIP() << "the scratch file system keeps no holes";
  const std::string zeros(10000, '\0');
  write_file("zeros", zeros);
  ASSERT_EQ(dupo({"zeros", "dense"}).status, 0);
  const run_result r = dupo({"--sparse=always", "zeros", "sparse"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(status_of("sparse").st_size, 10000);
  EXPECT_EQ(read_file("sparse"), zeros);
  EXPECT_LT(status_of("sparse").st_blocks, status_of("dense").st_blocks);
}

TEST_F(dupo_cli, force_recreates_a_destination_it_cannot_open) {
  write_file("a", "alpha");
  make_user_dir("w");
  write_file("w/b", "old", 0444);  // unwritable for the user, whether or not it is theirs
  run_request request;
  request.unprivileged = true;
  const run_result refused = dupo({"a", "w/b"}, request);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "dupo: cannot create regular file `w/b': Permission denied\n");
  EXPECT_EQ(read_file("w/b"), "old");

  const run_result forced = dupo({"-f", "a", "w/b"}, request);
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file("w/b"), "alpha");
  EXPECT_EQ(status_of("w/b").st_uid, unprivileged_uid());
}

TEST_F(dupo_cli, a_name_planted_after_the_destination_was_cleared_is_refused) {
  // The faked ENOENT leaves the old file in place after the engine thinks it
  // gone, as if another process had put a name there in between.
  struct row {
    std::vector<std::string> args;
    const char* fault;
    std::string out;
  };
  const row rows[] = {
      {{"-v", "--backup=simple", "a", "b"}, "rename,renameat,renameat2:error=ENOENT", "`a' -> `b'\n"},
      {{"--remove-destination", "a", "b"}, "rename,renameat,renameat2:error=ENOENT", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    write_file("a", "alpha");
    write_file("b", "old");
    const run_result result = dupo_with_faults(r.args, {r.fault}, {"b"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, "dupo: cannot create regular file `b': File exists\n");
    EXPECT_EQ(read_file("b"), "old");
    EXPECT_FALSE(exists("b~"));
  }
}

TEST_F(dupo_cli, a_dangling_link_destination_is_never_written_through) {
  // A link planted to aim the copy elsewhere is refused as such; the
  // options that replace a destination replace the link itself.
  struct row {
    std::vector<std::string> options;
    int status;
    std::string err;
  };
  const row rows[] = {
      {{}, 1, "dupo: not writing through dangling symbolic link `dangling'\n"},
      {{"-R"}, 1, "dupo: not writing through dangling symbolic link `dangling'\n"},
      {{"-f"}, 0, ""},
      {{"--remove-destination"}, 0, ""},
      {{"-R", "-f"}, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.options));
    write_file("a", "alpha");
    make_symlink("elsewhere", "dangling");
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"a", "dangling"});
    const run_result result = dupo(args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_FALSE(exists("elsewhere"));
    if (r.status == 0) {
      EXPECT_EQ(link_contents("dangling"), "<not a link>");
      EXPECT_EQ(read_file("dangling"), "alpha");
    } else {
      EXPECT_EQ(link_contents("dangling"), "elsewhere");
    }
    EXPECT_EQ(entries("."), (std::vector<std::string>{"a", "dangling"}));
    ASSERT_EQ(::unlink(path("dangling").c_str()), 0);
  }
}

// --- failures that real conditions produce -----------------------------------

TEST_F(dupo_cli, permission_failures_of_an_unprivileged_user) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"secret", "w/new"}, "dupo: cannot open `secret' for reading: Permission denied\n"},
      {{"a", "r/new"}, "dupo: cannot create regular file `r/new': Permission denied\n"},
      {{"-f", "a", "r/locked"}, "dupo: cannot remove `r/locked': Permission denied\n"},
      {{"--remove-destination", "a", "r/open"},
       "dupo: cannot remove `r/open': Permission denied\n"},
      {{"-b", "a", "r/open"}, "dupo: cannot backup `r/open': Permission denied\n"},
  };
  // The modes shut out the user whether or not the files are theirs.
  write_file("a", "alpha");
  write_file("secret", "nobody's to read", 0);
  make_dir("r");
  write_file("r/locked", "old", 0444);
  write_file("r/open", "old", 0666);
  make_dir("r", 0555);  // no names added or removed
  make_user_dir("w");
  run_request request;
  request.unprivileged = true;
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[0] + " " + r.args.back());
    const run_result result = dupo(r.args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_FALSE(exists("w/new"));
    EXPECT_EQ(read_file("r/locked"), "old");
    EXPECT_EQ(read_file("r/open"), "old");
  }
}

TEST_F(dupo_cli, a_failed_copy_puts_the_backup_back) {
  write_file("secret", "nobody's to read", 0);
  make_user_dir("w");
  write_file("w/b", "old");
  give_to_unprivileged(path("w/b"));
  run_request request;
  request.unprivileged = true;
  const run_result r = dupo({"-v", "--backup=simple", "secret", "w/b"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dupo: cannot open `secret' for reading: Permission denied\n");
  EXPECT_EQ(r.out, "`secret' -> `w/b' (backup: `w/b~')\n`w/b~' -> `w/b' (unbackup)\n");
  EXPECT_EQ(read_file("w/b"), "old");
  EXPECT_FALSE(exists("w/b~"));
}

TEST_F(dupo_cli, writing_to_a_full_device) {
  write_file("a", "alpha");
  write_file("zeros", std::string(5000, '\0'));
  // With holes, only the closing byte is ever written.
  const std::pair<const char*, const char*> rows[] = {{"--sparse=auto", "a"},
                                                      {"--sparse=always", "zeros"}};
  for (const auto& [when, source] : rows) {
    SCOPED_TRACE(when);
    const run_result r = dupo({when, source, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dupo: writing `/dev/full': No space left on device\n");
  }
}

TEST_F(dupo_cli, a_write_error_on_standard_output_fails_the_run) {
  write_file("a", "alpha");
  run_request request;
  request.stdout_file = "/dev/full";
  const run_result r = dupo({"-v", "a", "b"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dupo: write error: No space left on device\n");
  EXPECT_EQ(read_file("b"), "alpha");
}

// --- failures only an injected fault produces --------------------------------

TEST_F(dupo_cli, injected_data_copy_failures) {
  struct row {
    std::vector<std::string> args;
    const char* fault;
    const char* target;
    std::string err;
  };
  const row rows[] = {
      {{"a", "b"}, "openat:error=ENOENT", "a", "dupo: `a' and `b' are the same file\n"},
      // The first status call naming b is the driver's probe.
      {{"a", "b"},
       "newfstatat,fstat:error=EIO:when=2",
       "b",
       "dupo: cannot fstat `b': Input/output error\n"},
      {{"a", "b"}, "read,sendfile:error=EIO", "a", "dupo: reading `a': Input/output error\n"},
      {{"a", "b"}, "write,sendfile:error=EIO", "b", "dupo: writing `b': Input/output error\n"},
      {{"--sparse=always", "a", "b"},
       "lseek:error=ESPIPE",
       "b",
       "dupo: cannot lseek `b': Illegal seek\n"},
      {{"--sparse=always", "a", "b"},
       "ftruncate:error=EIO",
       "b",
       "dupo: writing `b': Input/output error\n"},
      {{"a", "b"}, "close:error=EIO", "b", "dupo: closing `b': Input/output error\n"},
      {{"a", "b"}, "close:error=EIO", "a", "dupo: closing `a': Input/output error\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.fault) + " on " + r.target);
    write_file("a", std::string(5000, '\0'));
    std::filesystem::remove(path("b"));
    const run_result result = dupo_with_faults(r.args, {r.fault}, {r.target});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
  }
}

TEST_F(dupo_cli, every_allocation_failure_ends_the_run_as_memory_exhausted) {
  // Long enough that forming the destination name must allocate.
  const std::string source = "a-source-name-longer-than-any-inline-string";
  write_file(source, "alpha");
  make_dir("d");
  bool main_reached = false;
  int failing_runs = 0;
  for (int n = 1; n <= 5000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    run_request request;
    request.library_faults = {"malloc:ENOMEM:when=" + std::to_string(n) + "+"};
    const run_result r = dupo({"-v", source, "d"}, request);
    if (r.status == 0) {
      EXPECT_EQ(read_file("d/" + source), "alpha");
      break;
    }
    ++failing_runs;
    EXPECT_EQ(r.status, 1);
    // Before the main routine names the tool, the prefix is empty.
    main_reached = main_reached || r.err.starts_with("dupo: ");
    EXPECT_EQ(r.err, main_reached ? "dupo: memory exhausted\n" : ": memory exhausted\n");
    EXPECT_EQ(read_file(source), "alpha");
    std::filesystem::remove(path("d/" + source));
  }
  EXPECT_TRUE(main_reached);
  EXPECT_GT(failing_runs, 0);
}

TEST_F(dupo_cli, a_backup_that_cannot_be_put_back) {
  write_file("a", "alpha");
  write_file("b", "old");
  // The second rename naming b or b~ is the undo.
  const run_result r =
      dupo_with_faults({"-v", "--backup=simple", "a", "b"},
                       {"openat:error=EACCES", "rename,renameat,renameat2:error=EIO:when=2"}, {"a", "b", "b~"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "`a' -> `b' (backup: `b~')\n");
  EXPECT_EQ(r.err,
            "dupo: cannot open `a' for reading: Permission denied\n"
            "dupo: cannot un-backup `b': Input/output error\n");
  EXPECT_EQ(read_file("b~"), "old");
}

}  // namespace
