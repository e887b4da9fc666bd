// Command-line tests of nidus: errors, -p walks, modes and failures.
#include "tests/harness.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Ends the diagnostics for a wrong command line; failures of an operand and an invalid mode text
// come without it.
const std::string try_help = "Try `nidus --help' for more information.\n";

// Runs nidus in the scratch directory and compares status, complete diagnostics and the
// directories left behind. Two rules run through the tests: a wrong command line or mode text
// stops the run before anything is made, while an operand that fails gives status 1 and lets the
// others go ahead. The lines of -v go to standard error, so `err` shows them in order with the
// errors.
class nidus_cli : public scratch_test {
 protected:
  run_result nidus(std::vector<std::string> args, run_request request = {}) const {
    return run("nidus", std::move(args), std::move(request));
  }
};

struct usage_case {
  std::vector<std::string> args;
  std::string err;
};

TEST_F(nidus_cli, command_line_errors_print_the_try_line_and_make_nothing) {
  // In the third row 755 is taken as the argument of -m, which leaves no operand. An option is
  // recognised after an operand too ("d", "-m"), and the abbreviation --verb is reported under its
  // full name.
  const usage_case cases[] = {
      {{}, "nidus: too few arguments\n" + try_help},
      {{"-p", "-v"}, "nidus: too few arguments\n" + try_help},
      {{"-m", "755"}, "nidus: too few arguments\n" + try_help},
      {{"-q", "d"}, "nidus: invalid option -- q\n" + try_help},
      {{"d", "-m"}, "nidus: option requires an argument -- m\n" + try_help},
      {{"d", "--mode"}, "nidus: option `--mode' requires an argument\n" + try_help},
      {{"--bogus", "d"}, "nidus: unrecognized option `--bogus'\n" + try_help},
      {{"--verb=yes", "d"}, "nidus: option `--verbose' doesn't allow an argument\n" + try_help},
  };
  for (const usage_case& row : cases) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    run_result r = nidus(row.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
    // The rows that name an operand all call it d, so a single check shows that parsing ended
    // before any work began.
    EXPECT_FALSE(exists("d"));
  }
}

TEST_F(nidus_cli, help_and_version) {
  run_result help = nidus({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: nidus [OPTION] DIRECTORY...\n", 0), 0u) << help.out;
  // The options in their documented order, then the report address last.
  const std::string last_line = "\n\nReport problems to <corvale-devel@corvale.org>.\n";
  // Carries the position of the last option found into the next search, so an option listed too
  // early is not found and the order is checked along with the presence.
  std::size_t at = 0;
  for (const std::string option :
       {"\n  -m, --mode=MODE ", "\n  -p, --parents ", "\n  -v, --verbose ", "\n      --help ",
        "\n      --version "}) {
    SCOPED_TRACE(option);
    at = help.out.find(option, at);
    // Must stop the test on failure, because `at` is the starting point of the next search.
    ASSERT_NE(at, std::string::npos) << help.out;
  }
  // Guards the subtractions below, which are unsigned and would wrap around for a text shorter
  // than the last line.
  ASSERT_GE(help.out.size(), last_line.size());
  EXPECT_EQ(help.out.substr(help.out.size() - last_line.size()), last_line);
  // `at` now points to the --version line, so the report address comes after the whole list.
  EXPECT_LT(at, help.out.size() - last_line.size());
  // One line per option, each within 79 columns: the option table is the
  // paragraph after the summary.
  std::size_t table = help.out.find("\n\n") + 2;
  // The table ends at the next blank line. The search gives the position of the newline that
  // closes the last option, hence the + 1 below, which keeps that newline in the text.
  std::size_t table_end = help.out.find("\n\n", table);
  ASSERT_NE(table_end, std::string::npos) << help.out;
  std::istringstream table_lines(help.out.substr(table, table_end + 1 - table));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table_lines, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), 5u) << help.out;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // An option with a short form starts in the third column; one with only a long form is
    // indented by six blanks to line up with the other long names.
    EXPECT_TRUE(line.compare(0, 3, "  -") == 0 || line.compare(0, 8, "      --") == 0);
    EXPECT_LE(line.size(), 79u);
  }

  // The usage line follows the name the program was run by; the version
  // text keeps the command's own name.
  run_request renamed;
  // Only the last part of this path may appear in the usage line.
  renamed.argv0 = "/somewhere/makedirs";
  // --h is enough because no other long option begins with h.
  run_result abbreviated = nidus({"--h"}, renamed);
  EXPECT_EQ(abbreviated.status, 0);
  EXPECT_EQ(abbreviated.out.rfind("Usage: makedirs [OPTION] DIRECTORY...\n", 0), 0u);

  // Uses the renamed request again: the version text must say nidus although argv[0] says
  // makedirs.
  run_result version = nidus({"--version"}, renamed);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.out.rfind("nidus (corvale) " CORVALE_VERSION "\n", 0), 0u) << version.out;
}

TEST_F(nidus_cli, each_operand_is_made_or_fails_on_its_own) {
  make_dir("old", 0700);
  write_file("f", "x");
  // Without -p an existing directory is an error, "." included, and a file in the way gets its own
  // wording. Trailing slashes, one or several, do not matter.
  run_result r = nidus({"old", "new1", "f", "new2/", "new3///", "."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "nidus: cannot create directory `old': File exists\n"
            "nidus: `f' exists but is not a directory\n"
            "nidus: cannot create directory `.': File exists\n");
  EXPECT_TRUE(is_dir("new1"));
  EXPECT_TRUE(is_dir("new2"));
  EXPECT_TRUE(is_dir("new3"));
  // The default umask of a run is 022, and 0777 without those bits is 0755.
  EXPECT_EQ(mode_of("new1"), 0755u);
  EXPECT_EQ(mode_of("old"), 0700u);
}

TEST_F(nidus_cli, parents_accepts_existing_directories_and_leaves_them_alone) {
  make_dir("old", 0700);
  make_dir("a/b", 0750);
  write_file("f", "x");
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Existing directories are no error under -p, and -v stays silent about them because nothing was
  // created. Only the file is refused, and `old` after it causes no second message.
  const row rows[] = {
      {{"-p", "old", "a/b", "."}, 0, ""},
      {{"-p", "-v", "-m", "777", "old/", "./a/b"}, 0, ""},
      {{"-p", "f"}, 1, "nidus: `f' exists but is not a directory\n"},
      {{"-p", "-v", "f", "old"}, 1, "nidus: `f' exists but is not a directory\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    run_result result = nidus(r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.out, "");
    // Checked after every row, the one with -m 777 included: the mode text applies to directories
    // that are made and not to those found.
    EXPECT_EQ(mode_of("old"), 0700u);
    EXPECT_EQ(mode_of("a/b"), 0750u);
  }
}

TEST_F(nidus_cli, verbose_walk_names_parents_canonically_and_the_operand_as_written) {
  run_result r = nidus({"-p", "-v", "a/b/c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The two parents are shown by their absolute names, in the order they are made, and the operand
  // last, as it was typed.
  EXPECT_EQ(r.err, "nidus: created directory `" + dir + "/a'\n" +
                       "nidus: created directory `" + dir + "/a/b'\n" +
                       "nidus: created directory `a/b/c'\n");
  EXPECT_TRUE(is_dir("a/b/c"));

  // Without -v the same walk is silent; existing parents are not reported.
  run_result quiet = nidus({"-p", "a/b/d", "x//y/"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(is_dir("a/b/d"));
  EXPECT_TRUE(is_dir("x/y"));

  // `a` and `a/b` remain from the runs above, so the operand is the only directory left to report.
  run_result again = nidus({"-p", "-v", "a/b/e"});
  EXPECT_EQ(again.err, "nidus: created directory `a/b/e'\n");
}

TEST_F(nidus_cli, dot_dot_in_parents_is_folded_without_making_the_name_before_it) {
  // The walk makes the folded path only, and the operand is made at its
  // folded name too; the verbose line shows it as written.
  struct row {
    const char* operand;
    std::string err;
    std::vector<const char*> made;
    std::vector<const char*> absent;
  };
  // a/../b/c folds to b/c, so `a` is never needed and not made. a/b/../c folds to a/c, so `a` is
  // made as a parent but `a/b` is not.
  const row rows[] = {
      {"a/../b/c",
       "nidus: created directory `" + dir + "/b'\nnidus: created directory `a/../b/c'\n",
       {"b", "b/c"}, {"a"}},
      {"a/b/../c",
       "nidus: created directory `" + dir + "/a'\nnidus: created directory `a/b/../c'\n",
       {"a", "a/c"}, {"a/b"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.operand);
    run_result result = nidus({"-p", "-v", r.operand});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, r.err);
    for (const char* name : r.made) EXPECT_TRUE(is_dir(name)) << name;
    for (const char* name : r.absent) EXPECT_FALSE(exists(name)) << name;
    // Both names are cleared after each row, since a directory left over would not be reported as
    // created in the next one. Removing a missing name is no error.
    fs::remove_all(path("a"));
    fs::remove_all(path("b"));
  }

  // The mode is given at the folded name too.
  run_result with_mode = nidus({"-p", "-m", "700", "a/b/../c"});
  EXPECT_EQ(with_mode.status, 0);
  EXPECT_EQ(with_mode.err, "");
  // The folded name a/c carries the 0700, so creating and setting the mode use the same path.
  EXPECT_EQ(mode_of("a/c"), 0700u);
  EXPECT_FALSE(exists("a/b"));
  fs::remove_all(path("a"));

  // An operand that exists at its folded name is no error under -p.
  make_dir("b/c");
  // The folded path b/c is already there. Neither an error nor a -v line may appear, although the
  // operand's first name, `a`, does not exist.
  run_result existing = nidus({"-p", "-v", "a/../b/c"});
  EXPECT_EQ(existing.status, 0);
  EXPECT_EQ(existing.err, "");
}

TEST_F(nidus_cli, a_regular_file_in_the_path_stops_that_operand_only) {
  write_file("f", "x");
  // The same file blocks both operands but is named differently: by its absolute path when it is
  // met further up in f/x/y, and as written when it is the direct parent in f/z. The third operand
  // is still made.
  run_result r = nidus({"-p", "f/x/y", "f/z", "ok/d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nidus: `" + dir + "/f' exists but is not a directory\n" +
                       "nidus: `f' exists but is not a directory\n");
  EXPECT_TRUE(is_dir("ok/d"));
  // The complete listing also shows that nothing else was left behind by the two refused operands.
  EXPECT_EQ(entries(""), (std::vector<std::string>{"f", "ok"}));
}

struct mode_case {
  mode_t umask;
  std::vector<std::string> args;  // the operand is p/d, or d without -p
  // Expected permission bits of the directory named last, set-id and sticky bits included.
  mode_t operand;
  mode_t parent;                  // unchecked without -p
};

TEST_F(nidus_cli, modes_follow_the_umask_and_the_mode_text) {
  // A symbolic mode starts from 0777 without the umask bits: under 022 that is 0755, so a+w gives
  // 0777, g-x gives 0745 and u+s,+t gives 05755. An octal mode replaces everything, so 755 holds
  // even under umask 0777. When -m is given twice the last one counts, and u=rg, an error on its
  // own, passes unnoticed when 750 follows it.
  const mode_case cases[] = {
      {022, {"-p", "p/d"}, 0755, 0755},
      {022, {"-p", "-m", "700", "p/d"}, 0700, 0755},
      {022, {"-p", "-m", "a+w", "p/d"}, 0777, 0755},
      {022, {"-p", "-m", "g-x", "p/d"}, 0745, 0755},
      {022, {"-p", "--mode=u=rwx,go=", "p/d"}, 0700, 0755},
      {027, {"-p", "p/d"}, 0750, 0750},
      {0777, {"-p", "p/d"}, 0000, 0300},
      {0777, {"-p", "-m", "755", "p/d"}, 0755, 0300},
      {022, {"-m", "2755", "d"}, 02755, 0},
      {022, {"-m", "u+s,+t", "d"}, 05755, 0},
      {022, {"-m", "u=rg", "-m", "750", "d"}, 0750, 0},
      {022, {"-m", "750", "--mode", "a=rx", "d"}, 0555, 0},
  };
  int index = 0;
  for (const mode_case& row : cases) {
    // The umask is shown in decimal here, so 022 reads as 18.
    SCOPED_TRACE(::testing::PrintToString(row.args) + " umask " + std::to_string(row.umask));
    // A folder of its own for each row, so that the same p/d is new every time.
    std::string base = "run" + std::to_string(index++);
    make_dir(base);
    run_request request;
    request.umask = row.umask;
    request.cwd = path(base);
    run_result r = nidus(row.args, request);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Relies on the rows with -p naming it first.
    bool parents = row.args[0] == "-p";
    EXPECT_EQ(mode_of(base + (parents ? "/p/d" : "/d")), row.operand);
    if (parents) {
      // Parents do not take the -m text. They get 0777 without the umask bits, plus 0300, which
      // lets the owner enter them and make the next level: umask 0777 leaves 0300, while under 022
      // the bits are already in 0755.
      EXPECT_EQ(mode_of(base + "/p"), row.parent);
    }
  }
}

TEST_F(nidus_cli, an_invalid_mode_stops_the_run_before_any_directory) {
  // 10000 is octal and one more than 07777, the largest mode. "-7" is taken as the argument of -m
  // and not as an option, and "a" names who is meant but no change.
  for (const char* text : {"u=rg", "10000", "", "755x", "-7", "a", "bogus"}) {
    SCOPED_TRACE(text);
    run_result r = nidus({"-p", "-m", text, "a", "b/c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("nidus: invalid mode `") + text + "'\n");
    // Neither `a` nor the parent `b` exists: the mode is checked before the first operand is
    // looked at.
    EXPECT_TRUE(entries("").empty());
  }
}

TEST_F(nidus_cli, running_out_of_memory_while_compiling_the_mode_ends_the_run) {
  // One octal and one symbolic text, so both ways of writing a mode meet the failing allocation.
  for (const char* text : {"755", "u+x,go=u"}) {
    SCOPED_TRACE(text);
    run_request request;
    request.library_faults = {"realloc:ENOMEM"};
    run_result r = nidus({"-p", "-m", text, "a", "b/c"}, request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nidus: memory exhausted\n");
    EXPECT_TRUE(entries("").empty());
  }
  // Nothing else in a run without a mode text asks for that memory.
  run_request request;
  // The same fault without -m. Success here ties the failures above to the mode text and not to
  // some other use of realloc.
  request.library_faults = {"realloc:ENOMEM"};
  run_result r = nidus({"-p", "a/b"}, request);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(is_dir("a/b"));
}

TEST_F(nidus_cli, an_unwritable_parent_fails_its_operands_only) {
  make_dir("w");
  make_dir("w/ro", 0555);
  give_to_unprivileged(path("w"));
  run_request request;
  // Needed because root may write into a 0555 directory, and the failures would not happen.
  request.unprivileged = true;
  request.cwd = path("w");
  // -p stands between the operands and still takes effect. Without a parent to walk, ro/x is named
  // as written; for ro/a/b the first directory that could not be made is named, by its absolute
  // path.
  run_result r = nidus({"ro/x", "-p", "ro/a/b", "ok"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nidus: cannot create directory `ro/x': Permission denied\n"
                   "nidus: cannot create directory `" + path("w/ro/a") +
                       "': Permission denied\n");
  EXPECT_TRUE(entries("w/ro").empty());
  EXPECT_TRUE(is_dir("w/ok"));
}

// The walk reaches each directory through the one before it, so a working
// directory that cannot be read or opened costs it nothing.
TEST_F(nidus_cli, an_unreadable_working_directory_does_not_stop_the_walk) {
  make_dir("locked");
  give_to_unprivileged(path("locked"));
  // The directory exists already, so this call is there for the mode: 0300 lets the owner create
  // and pass through but not list or open it for reading.
  make_dir("locked", 0300);
  run_request request;
  request.unprivileged = true;
  request.cwd = path("locked");
  // One operand with parents and one without, so both ways of making a directory run in the locked
  // folder.
  run_result r = nidus({"-p", "-v", "a/b/c", "d"}, request);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "nidus: created directory `" + path("locked/a") + "'\n" +
                   "nidus: created directory `" + path("locked/a/b") + "'\n" +
                   "nidus: created directory `a/b/c'\n"
                   "nidus: created directory `d'\n");
  // Readable again, for a test process that is not root.
  make_dir("locked", 0700);
  EXPECT_TRUE(is_dir("locked/a/b/c"));
  EXPECT_TRUE(is_dir("locked/d"));
  // Listing the folder needs the read permission given back just before.
  EXPECT_EQ(entries("locked"), (std::vector<std::string>{"a", "d"}));
}

TEST_F(nidus_cli, a_walk_that_cannot_reach_the_root_fails_that_operand) {
  run_request request;
  request.faults = {"openat:error=EACCES"};
  // Limits the fault to opening the root itself, where the walk for a/b/c begins. `d` has no
  // parents to walk, so it never gets there and is made.
  request.fault_paths = {"/"};
  run_result r = nidus({"-p", "a/b/c", "d"}, request);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nidus: cannot chdir to directory, `/': Permission denied\n");
  EXPECT_EQ(entries(""), (std::vector<std::string>{"d"}));
}

TEST_F(nidus_cli, a_path_too_long_to_canonicalise_fails_that_operand) {
  // Adds 11 characters at a time and stops at 373 * 11 = 4103, or 4102 once the last slash is
  // gone. That is beyond the 4096 bytes Linux allows for a path, while each name in it has only 10
  // characters, so the length of the whole is what fails.
  std::string part;
  while (part.size() <= 4096) part += "abcdefghij/";
  part.pop_back();
  run_result r = nidus({"-p", part + "/x", "ok"});
  EXPECT_EQ(r.status, 1);
  // The message names the parent part without the "/x" of the operand.
  EXPECT_EQ(r.err, "nidus: cannot create directory `" + part + "': File name too long\n");
  EXPECT_EQ(entries(""), (std::vector<std::string>{"ok"}));
}

struct fault_case {
  const char* what;
  // An entry such as "mkdir,mkdirat" covers both forms of a call, so a row holds whichever one the
  // program makes.
  std::vector<std::string> faults;
  std::vector<std::string> fault_paths;
  std::vector<std::string> args;
  std::string err;  // "@" stands for the scratch directory
  std::vector<std::string> made;
  std::vector<std::string> absent;
};

// Each search starts again at the front of the text, so `dir` must not contain an "@" itself, or
// the loop would never end. With /t/run1 as `dir`, "@/a" becomes "/t/run1/a".
std::string with_dir(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

TEST_F(nidus_cli, system_call_failures_fail_the_operand_with_one_diagnostic) {
  // The fault path "b" matches because the walk passes each name relative to the directory before
  // it: `a` is made, `b` fails and c is not tried. In the third row the failed examination leaves
  // nidus unable to tell that `old` is a directory, so even -p reports it as existing. In the last
  // row the directories stay although their mode could not be set.
  const fault_case cases[] = {
      {"creating an operand",
       {"mkdir,mkdirat:error=EROFS"}, {"d"}, {"d", "e"},
       "nidus: cannot create directory `d': Read-only file system\n", {"e"}, {"d"}},
      {"creating a parent",
       {"mkdir,mkdirat:error=ENOSPC"}, {"b"}, {"-p", "-v", "a/b/c", "e"},
       "nidus: created directory `@/a'\n"
       "nidus: cannot create directory `@/a/b': No space left on device\n"
       "nidus: created directory `e'\n",
       {"a", "e"}, {"a/b"}},
      {"examining an existing operand",
       {"stat,newfstatat,statx:error=EIO"}, {"old"}, {"-p", "old", "e"},
       "nidus: cannot create directory `old': File exists\n", {"old", "e"}, {}},
      {"entering an existing parent",
       {"openat:error=EACCES"}, {"old"}, {"-p", "old/b/c", "e"},
       "nidus: cannot chdir to directory, `@/old': Permission denied\n", {"old", "e"}, {"old/b"}},
      {"setting the mode",
       {"chmod,fchmodat:error=EPERM"}, {}, {"-m", "700", "d", "e"},
       "nidus: cannot set permissions of directory `d': Operation not permitted\n"
       "nidus: cannot set permissions of directory `e': Operation not permitted\n",
       {"d", "e"}, {}},
  };
  int index = 0;
  for (const fault_case& row : cases) {
    SCOPED_TRACE(row.what);
    std::string base = "run" + std::to_string(index++);
    // Makes the row's own folder and, in it, the existing directory that two of the rows use.
    make_dir(base + "/old");
    run_request request;
    request.cwd = path(base);
    request.faults = row.faults;
    request.fault_paths = row.fault_paths;
    run_result r = nidus(row.args, request);
    // One failed operand is enough for status 1, even where `e` was made after it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, with_dir(row.err, path(base)));
    for (const std::string& name : row.made) EXPECT_TRUE(is_dir(base + "/" + name)) << name;
    for (const std::string& name : row.absent) EXPECT_FALSE(exists(base + "/" + name)) << name;
  }
}

// Where the file system records no birth time (statx gives none), a
// directory just made is known as new by having no entries and two links;
// one its owner may not read is judged without its entries.
TEST_F(nidus_cli, without_birth_times_a_new_directory_is_known_by_its_entries_and_links) {
  give_to_unprivileged(dir);
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> faults;
    bool unprivileged;
    std::string err;
    const char* made;
    mode_t mode;
  };
  const row rows[] = {
      {"an operand", {"-m", "1777", "d1"}, {}, false, "", "d1", 01777},
      {"parents and an operand", {"-p", "-m", "700", "p/q/d2"}, {}, false, "", "p/q/d2", 0700},
      {"one its owner may not read", {"-m", "300", "d3"}, {}, true, "", "d3", 0300},
      {"its entries cannot be read", {"-m", "700", "d4"}, {"openat:EMFILE:path=."}, false,
       "nidus: cannot create directory `d4': Too many open files\n", "d4", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    run_request request;
    request.library_faults = r.faults;
    request.library_faults.push_back("statx:ENOSYS");
    request.unprivileged = r.unprivileged;
    const run_result result = nidus(r.args, request);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, r.err.empty() ? 0 : 1);
    EXPECT_TRUE(is_dir(r.made));
    if (r.err.empty()) {
      EXPECT_EQ(mode_of(r.made), r.mode);
    }
  }
}

}  // namespace
