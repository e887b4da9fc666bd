// Tests of the harness itself: environment, streams, terminals, faults, the scratch fixture.
#include "tests/harness.hpp"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that a run does what its run_request asks, mainly by starting the program named by
// CORVALE_PROBE, whose subcommands report their surroundings or make a few system and library
// calls, and comparing its streams, status and signal with exact values. The fixture's scratch
// directory is the default working directory of a run, so files made by the helpers here can be
// named relatively in the probe's arguments. Two tests start no program and check program_path and
// the scratch helpers on their own.
class harness : public scratch_test {
 protected:
  // Takes the request by value and moves it on, so a test can change its own copy and use it again
  // for a later run.
  run_result probe(std::vector<std::string> args, run_request request = {}) const {
    return run(CORVALE_PROBE, std::move(args), std::move(request));
  }
};

// Sets the three variables in the test process itself first: they would show up in the probe if
// the environment were inherited instead of built afresh.
TEST_F(harness, environment_is_clean_and_extendable) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  ::setenv("VERSION_CONTROL", "numbered", 1);
  ::setenv("SIMPLE_BACKUP_SUFFIX", ".bak", 1);
  run_request request;
  // One entry replaces a default (LC_ALL would be C), the other gives a value to a name that is
  // absent by default and set differently in the test process.
  request.env = {{"VERSION_CONTROL", "simple"}, {"LC_ALL", "POSIX"}};
  // The result is kept rather than checked at once, so that the variables are gone from the test
  // process before the first expectation and cannot leak into later tests.
  auto r = probe({"env", "PATH", "LC_ALL", "POSIXLY_CORRECT", "VERSION_CONTROL",
                  "SIMPLE_BACKUP_SUFFIX", "ASAN_OPTIONS"},
                 request);
  ::unsetenv("POSIXLY_CORRECT");
  ::unsetenv("VERSION_CONTROL");
  ::unsetenv("SIMPLE_BACKUP_SUFFIX");
  EXPECT_EQ(r.status, 0);
  // The probe answers in the order of its arguments. Only the two names in `env` differ from the
  // documented defaults, and the test process's "numbered" and ".bak" appear nowhere.
  EXPECT_EQ(r.out,
            "PATH=/usr/bin:/bin\n"
            "LC_ALL=POSIX\n"
            "POSIXLY_CORRECT unset\n"
            "VERSION_CONTROL=simple\n"
            "SIMPLE_BACKUP_SUFFIX unset\n"
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0\n");
}

TEST_F(harness, status_streams_umask_cwd_and_argv0) {
  EXPECT_EQ(probe({"exit", "3"}).status, 3);

  auto said = probe({"say", "both"});
  EXPECT_EQ(said.out, "both");
  EXPECT_EQ(said.err, "both");

  run_request masked;
  // Differs from the default 022, so the answer can only come from the request.
  masked.umask = 027;
  EXPECT_EQ(probe({"umask"}, masked).out, "027\n");

  make_dir("sub");
  run_request elsewhere;
  elsewhere.cwd = path("sub");
  EXPECT_EQ(probe({"cwd"}, elsewhere).out, path("sub") + "\n");
  EXPECT_EQ(probe({"cwd"}).out, dir + "\n");

  // Only argv[0] changes; the probe is still started from its real path. Backslashes must arrive
  // untouched in the name and in the argument.
  run_request renamed;
  renamed.argv0 = "C:\\BIN\\PROBE.EXE";
  EXPECT_EQ(probe({"argv", "a\\b"}, renamed).out, "[C:\\BIN\\PROBE.EXE][argv][a\\b]\n");
}

TEST_F(harness, standard_input_is_delivered_in_full) {
  // Larger than a pipe's buffer, so writing and reading must overlap.
  std::string big(1 << 20, 'x');
  // Marks every 97th byte with a letter that depends on its position (0 gives 'a', 97 gives 't',
  // 194 gives 'm'), so that a lost or misplaced block changes the text even if the length is
  // right.
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  run_request request;
  request.input = big;
  auto r = probe({"cat"}, request);
  EXPECT_EQ(r.status, 0);
  // Compared inside EXPECT_TRUE so that a mismatch prints a size and not two texts of a megabyte
  // each.
  EXPECT_TRUE(r.out == big) << "got " << r.out.size() << " bytes";

  // A program that never reads its input must not stall the run.
  request.input = big;
  // The probe exits with most of the megabyte unread, so the writing side meets a closed pipe; the
  // program's own status must still come back.
  EXPECT_EQ(probe({"exit", "0"}, request).status, 0);
}

TEST_F(harness, standard_output_goes_to_a_file_or_device) {
  run_request request;
  request.stdout_file = path("out.txt");
  auto r = probe({"say", "hello"}, request);
  // `say` writes its word to both streams: the redirected one leaves `out` empty while the other
  // still arrives through its pipe.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "hello");
  EXPECT_EQ(read_file("out.txt"), "hello");

  // Opening this device succeeds and writing to it fails with ENOSPC, which makes it a way to test
  // output errors without filling a disk.
  request.stdout_file = "/dev/full";
  auto full = probe({"say", "x"}, request);
  EXPECT_EQ(full.status, 1);
  // The word itself reached standard error without a newline, so the message about the failed
  // write follows it on the same line.
  EXPECT_EQ(full.err, "xwrite: No space left on device\n");
}

TEST_F(harness, unprivileged_runs_drop_root) {
  run_request request;
  request.unprivileged = true;
  auto r = probe({"ids"}, request);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string uid = std::to_string(unprivileged_uid());
  std::string gid = std::to_string(unprivileged_gid());
  // As root the end of the line is fixed. For a normal user the groups are whatever the account
  // has, so that part is copied from the output and only the four ids are really compared.
  EXPECT_EQ(r.out, "uid=" + uid + " euid=" + uid + " gid=" + gid + " egid=" + gid +
                       (running_as_root() ? " groups=0\n" : r.out.substr(r.out.find(" groups="))));
  if (running_as_root()) {
    EXPECT_NE(unprivileged_uid(), 0u);
  }

  // A fixture made by root can be handed over; one that is not stays shut.
  make_dir("mine/inner", 0700);
  // Mode 0700 shuts out everyone but the owner, so what the unprivileged user can open depends on
  // ownership alone, on the folder as well as on the file.
  make_dir("theirs", 0700);
  write_file("mine/inner/f", "x", 0600);
  give_to_unprivileged(path("mine"));
  EXPECT_EQ(probe({"open", "mine/inner/f"}, request).out, "opened\n");
  // Without root both trees belong to the user who runs the probe, so there is nothing to be
  // refused.
  if (running_as_root()) {
    write_file("theirs/f", "x", 0600);
    EXPECT_EQ(probe({"open", "theirs/f"}, request).out, "open: Permission denied\n");
  }
}

TEST_F(harness, the_unprivileged_user_reaches_the_programs_wherever_the_build_tree_is) {
  // As root, every folder on the way must be searchable by others, however
  // the build tree's own folders are shut (a clone in a 0700 home); a normal
  // user runs the programs as they are.
  for (const char* program : {"dupo", "erado", "nidus"}) {
    SCOPED_TRACE(program);
    const std::filesystem::path copy = program_path(program);
    struct stat status {};
    ASSERT_EQ(::stat(copy.c_str(), &status), 0) << copy;
    if (running_as_root()) {
      EXPECT_NE(status.st_mode & S_IXOTH, 0u) << copy;
    }
    // Climbs from the folder of the copy to the last one below the root: for /x/y/dupo it looks at
    // /x/y and then /x. One folder without search permission would block the whole path.
    for (auto folder = copy.parent_path(); folder != folder.root_path();
         folder = folder.parent_path()) {
      ASSERT_EQ(::stat(folder.c_str(), &status), 0) << folder;
      if (running_as_root()) {
        // Reads the mode bit because access() answers for the calling user, and root's answer says
        // nothing about another user.
        EXPECT_NE(status.st_mode & S_IXOTH, 0u) << folder;
      } else {
        // A normal user runs the programs as himself, so his own access counts; a folder of his
        // with mode 0700 is fine here although others cannot enter it.
        EXPECT_EQ(::access(folder.c_str(), X_OK), 0) << folder;
      }
    }
    if (!running_as_root()) {
      EXPECT_EQ(::access(copy.c_str(), X_OK), 0) << copy;
    }
  }
}

TEST_F(harness, scratch_helpers_and_teardown_of_shut_trees) {
  write_file("f", "content", 0640);
  EXPECT_EQ(read_file("f"), "content");
  EXPECT_EQ(mode_of("f"), 0640u);
  // The mode is meant for the last directory. Together with the mode 0 put on `a` at the end, it
  // leaves a tree that the fixture's teardown has to open up again before it can delete it.
  make_dir("a/b/c", 0500);
  EXPECT_EQ(mode_of("a/b/c"), 0500u);
  EXPECT_TRUE(exists("a/b"));
  EXPECT_FALSE(exists("missing"));
  ASSERT_EQ(::symlink("missing", path("dangling").c_str()), 0);
  // A link to nothing still counts as existing, so exists() looks at the name itself and does not
  // follow it.
  EXPECT_TRUE(exists("dangling"));
  EXPECT_EQ(path(""), dir);
  EXPECT_EQ(mode_of(""), 0755u);
  // Unreadable, unsearchable directories must not defeat the removal.
  ASSERT_EQ(::chmod(path("a").c_str(), 0), 0);
}

TEST_F(harness, terminal_input_without_echo_and_with_end_of_file) {
  struct row {
    const char* name;
    std::string input;
    std::string out;
  };
  // In the last row the text has no newline, so "eof=1" follows "n" directly. A terminal's
  // end-of-file character after unfinished text only hands that text over, so the row also checks
  // that the end of input still comes after it.
  const row rows[] = {
      {"empty", "", "eof=1\n"},
      {"whole lines", "yes\nno\n", "line=yes\nline=no\neof=1\n"},
      {"partial last line", "y\nn", "line=y\nline=neof=1\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    run_request request;
    request.input_is_tty = true;
    request.input = r.input;
    auto result = probe({"tty"}, request);
    EXPECT_EQ(result.status, 0);
    // The first line is the same for every row; the expected text in the row starts after it.
    EXPECT_EQ(result.out, "tty=1 controlling=1\n" + r.out);
    EXPECT_EQ(result.err, "");
  }

  // The same subcommand on a pipe: both flags turn 0, which shows that the 1s above come from the
  // pseudo-terminal.
  run_request piped;
  piped.input = "x\n";
  EXPECT_EQ(probe({"tty"}, piped).out, "tty=0 controlling=0\nline=x\neof=1\n");

  run_request both;
  both.input_is_tty = true;
  both.unprivileged = true;
  both.input = "z\n";
  EXPECT_EQ(probe({"tty"}, both).out, "tty=1 controlling=1\nline=z\neof=1\n");
  // The terminal reaches a program started under strace too.
  both.faults = {"mkdir:error=EROFS"};
  // `tty` shows no effect of the mkdir fault; it is there only to make the harness start the probe
  // through strace.
  EXPECT_EQ(probe({"tty"}, both).out, "tty=1 controlling=1\nline=z\neof=1\n");
}

TEST_F(harness, standard_error_on_the_terminal_and_a_program_ended_by_a_signal) {
  run_request request;
  request.error_is_tty = true;
  request.input = "x\n";
  run_result result = probe({"tty"}, request);
  // Standard input is a pipe here, yet the terminal on standard error is still the controlling
  // one.
  EXPECT_EQ(result.out, "tty=0 controlling=1\nline=x\neof=1\n");
  EXPECT_EQ(result.signal, 0);
  // Diagnostics reach the terminal, their lines ended as a terminal ends them.
  result = run("dupo", {}, request);
  EXPECT_EQ(result.status, 1);
  // Nothing is left for `err`, since standard error went to the terminal and is collected in
  // `terminal`.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.terminal,
            "dupo: missing file arguments\r\nTry `dupo --help' for more information.\r\n");

  // A program waiting for input that never ends, stopped mid-run.
  run_request waiting;
  waiting.input_is_tty = true;
  // Without an end of input the probe keeps waiting in its read, so it cannot finish by itself
  // before the signal, whenever that arrives.
  waiting.close_input = false;
  waiting.while_running = [](pid_t pid) { ::kill(pid, SIGTERM); };
  result = probe({"tty"}, waiting);
  EXPECT_EQ(result.signal, SIGTERM);
  // The signal is reported twice, as its number and in the status: 128 + 15 = 143.
  EXPECT_EQ(result.status, 128 + SIGTERM);
}

TEST_F(harness, strace_faults_fail_the_chosen_call) {
  write_file("f", "x");
  write_file("g", "x");
  struct row {
    const char* name;
    std::vector<std::string> faults;
    // Empty means that the fault hits the call wherever it is made, whatever name it is given.
    std::vector<std::string> paths;
    std::vector<std::string> args;
    std::string out;
  };
  // `stat` makes two calls that both reach the kernel as newfstatat. With when=2 the first, from
  // stat, passes and the second, from lstat, fails, so the message names lstat.
  const row rows[] = {
      {"by name", {"mkdir:error=EACCES"}, {}, {"makedir", "d"}, "mkdir: Permission denied\n"},
      {"by path as given", {"openat:error=EIO"}, {"f"}, {"open", "f"}, "open: Input/output error\n"},
      {"other path untouched", {"openat:error=EIO"}, {"g"}, {"open", "f"}, "opened\n"},
      {"stat is newfstatat", {"newfstatat:error=ENOENT"}, {"f"}, {"stat", "f"},
       "stat: No such file or directory\n"},
      {"second call only", {"newfstatat:error=ELOOP:when=2"}, {"f"}, {"stat", "f"},
       "lstat: Too many levels of symbolic links\n"},
      // A descriptor matches by its absolute name, a name argument only as written.
      {"absolute name, relative call", {"openat:error=EIO"}, {path("f")}, {"open", "f"}, "opened\n"},
      {"descriptor call", {"fsync:error=EIO"}, {path("w")}, {"write", "w"},
       "fsync: Input/output error\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    run_request request;
    request.faults = r.faults;
    request.fault_paths = r.paths;
    auto result = probe(r.args, request);
    EXPECT_EQ(result.out, r.out);
    // The probe prints its failures on standard output, so anything here would be a note of strace
    // that was not filtered out.
    EXPECT_EQ(result.err, "");
  }
  // An injected error replaces the call instead of following it, so no directory was made.
  EXPECT_FALSE(exists("d"));

  // Under strace the unprivileged user comes from strace itself.
  run_request request;
  // A fault that `ids` has no use for; it only brings strace in.
  request.faults = {"mkdir:error=EROFS"};
  request.unprivileged = true;
  auto ids = probe({"ids"}, request);
  EXPECT_EQ(ids.out.substr(0, ids.out.find(" euid")), "uid=" + std::to_string(unprivileged_uid()));
  EXPECT_EQ(ids.err, "");
}

TEST_F(harness, preloaded_faults_cover_library_calls) {
  write_file("f", "x");
  make_dir("d");
  write_file("d/a", "");
  write_file("d/b", "");
  struct row {
    const char* name;
    std::vector<std::string> faults;
    std::vector<std::string> args;
    std::string out;
  };
  // Unlike strace, the injector matches a path in whatever form the program writes it: path=f hits
  // "./f", and an absolute entry hits "f". `d` lists as four entries, its two files plus "." and
  // "..", so when=3 stops readdir after two while the closedir row counts all four. "later call
  // only" passes because the single open is the first call.
  const row rows[] = {
      {"every call", {"open:EACCES"}, {"open", "f"}, "open: Permission denied\n"},
      {"numeric errno", {"open:5"}, {"open", "f"}, "open: Input/output error\n"},
      {"relative path", {"open:EIO:path=f"}, {"open", "./f"}, "open: Input/output error\n"},
      {"absolute path", {"open:EIO:path=" + path("f")}, {"open", "f"},
       "open: Input/output error\n"},
      {"other path", {"open:EIO:path=" + path("g")}, {"open", "f"}, "opened\n"},
      {"later call only", {"open:EIO:when=2"}, {"open", "f"}, "opened\n"},
      {"lstat after stat", {"lstat:ENOENT"}, {"stat", "f"}, "lstat: No such file or directory\n"},
      {"pathconf limit", {"pathconf:value=12:path=" + path("d")}, {"namemax", "d"},
       "name_max=12\n"},
      {"pathconf elsewhere", {"pathconf:value=12:path=" + path("d")}, {"namemax", "."},
       "name_max=255\n"},
      {"opendir", {"opendir:EMFILE"}, {"list", "d"}, "opendir: Too many open files\n"},
      {"readdir part-way", {"readdir:EIO:when=3:path=" + path("d")}, {"list", "d"},
       "entries=2\nreaddir: Input/output error\n"},
      {"closedir", {"closedir:EBADF"}, {"list", "d"}, "entries=4\nclosedir: Bad file descriptor\n"},
      {"mkdir", {"mkdir:ENOSPC"}, {"makedir", "n"}, "mkdir: No space left on device\n"},
      {"write by descriptor name", {"write:EFBIG:path=" + path("w")}, {"write", "w"},
       "write: File too large\n"},
      {"malloc from then on", {"malloc:ENOMEM:when=1+"}, {"alloc", "64"},
       "malloc: Cannot allocate memory\n"},
      {"realloc", {"realloc:ENOMEM"}, {"alloc", "64"}, "realloc: Cannot allocate memory\n"},
      {"calloc", {"calloc:ENOMEM"}, {"alloc", "64"}, "calloc: Cannot allocate memory\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    run_request request;
    request.library_faults = r.faults;
    auto result = probe(r.args, request);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, "");
  }
  // The failed mkdir was not passed on to the real function.
  EXPECT_FALSE(exists("n"));

  run_request bad;
  // Lacks the colon and the error name, so the run ends with the injector's own status 125 and a
  // message quoting the entry.
  bad.library_faults = {"open"};
  auto refused = probe({"open", "f"}, bad);
  EXPECT_EQ(refused.status, 125);
  EXPECT_EQ(refused.err, "corvale_inject: bad CORVALE_FAULTS entry `open': expected CALL:ERRNO\n");

  // Both injectors at once: strace must not load the library itself.
  run_request both;
  both.library_faults = {"pathconf:value=14"};
  both.faults = {"openat:error=EIO"};
  both.fault_paths = {"f"};
  // One request, two runs: the limit of 14 can only come from the library, the open error only
  // from strace, so neither switches the other off.
  EXPECT_EQ(probe({"namemax", "."}, both).out, "name_max=14\n");
  EXPECT_EQ(probe({"open", "f"}, both).out, "open: Input/output error\n");

  // The loader splits LD_PRELOAD at blanks and colons, so the injector is
  // named by one word wherever the build tree lies, and loads for the
  // unprivileged user too.
  run_request shown;
  shown.library_faults = {"pathconf:value=14"};
  shown.unprivileged = true;
  const std::string preload = probe({"env", "LD_PRELOAD"}, shown).out;
  // The search starts behind the 11 characters of "LD_PRELOAD=", so only the value is examined;
  // the newline at the end is not among the characters looked for.
  EXPECT_EQ(preload.find_first_of(" \t:", std::string("LD_PRELOAD=").size()), std::string::npos)
      << preload;
  // Proves that the library was really loaded: the word check would also pass if the variable were
  // unset.
  EXPECT_EQ(probe({"namemax", "."}, shown).out, "name_max=14\n");
}

}  // namespace
