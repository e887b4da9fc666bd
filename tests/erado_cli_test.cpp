// Command-line tests of erado: options and texts, prompts, display names,
// failures from real conditions and from injected faults, big and deep
// trees, and trees changed by someone else while they are being removed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.hpp"
#include "tests/tmpfs_mount.hpp"

namespace {

namespace fs = std::filesystem;

// Closes each usage error. For "too few arguments" the table in the usage test compares it as part
// of the exact text; for a bad option only the end is compared, because the line before it comes
// from the option parser.
const std::string try_help = "Try `erado --help' for more information.\n";

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". An empty part matches at each position including the end, which gives the text's
// size plus one.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// One question of a conversation with the program: wait until `question`
// has appeared on standard error, do `action`, then send `reply`.
struct conversation_step {
  std::string question;
  // May be empty, and is then skipped. It runs while the program is still waiting for its answer,
  // so what it changes falls between the question and whatever the program does with the reply.
  std::function<void()> action;
  std::string reply;
};

// A status of -1 means that the program was never started. Otherwise it is the exit code, or 128
// plus the signal number when a signal ended the run, so a run killed here by SIGKILL shows 137.
struct conversation_result {
  int status = -1;
  std::string err;
  bool completed = false;  // every question came, in order
};

// Runs erado in `cwd` and answers its questions one at a time, so that a
// test can change the tree at a known point of the walk. It never waits for
// a time: it reads until the expected question is there, and gives up when
// the program ends or asks anything else first.
conversation_result converse(const std::string& cwd, const std::vector<std::string>& args,
                             const std::vector<conversation_step>& steps) {
  conversation_result result;
  int in[2];
  int err[2];
  // Without pipes nothing is started. The caller sees completed still false and status still -1,
  // so its checks fail instead of passing on empty output.
  if (::pipe(in) != 0 || ::pipe(err) != 0) return result;
  ::signal(SIGPIPE, SIG_IGN);
  // Built before the fork, so that the child only has to use the finished string. SIGPIPE is
  // ignored from here on: a reply sent to a program that has already ended then gives a write
  // error instead of killing the test process.
  std::string program = program_path("erado");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(err[1], 2);
    // Standard output is discarded. Only standard error, where the questions appear, is collected,
    // and nobody would be reading a second pipe.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // The numbered copies made by dup2 stay open; the originals must go. If the child kept in[1],
    // it would itself hold the writing end of its own standard input and would never see end of
    // input there.
    for (int fd : {in[0], in[1], err[0], err[1], null}) ::close(fd);
    // Changing directory in the child leaves the test process where it was. A failure here and a
    // failed execv both end with 127, which the caller sees as the exit status.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    // This vector owns the characters that argv points to. It is filled completely before the
    // first pointer is taken, because a later insertion could move the strings and leave those
    // pointers dangling. execv needs the null pointer at the end.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(err[1]);
  // The parent has just closed its copy of err[1]. With that copy open, reading err[0] would never
  // report the end of the output, even after the program had ended.
  std::size_t seen = 0;  // what earlier steps have consumed
  // Starts as true so that a conversation without steps counts as completed. Each step resets it
  // and sets it again only when its question is found.
  bool in_step = true;
  for (const conversation_step& step : steps) {
    in_step = false;
    while (true) {
      // Searches from the end of the previous match, so a question asked twice has to appear
      // twice. The text already received is searched before reading more, since one read may
      // deliver several pieces of output.
      std::size_t at = result.err.find(step.question, seen);
      if (at != std::string::npos) {
        // After the first 37-character question about `top', seen becomes 37. The check below for
        // a different pending question wants at least two characters beyond seen, so the question
        // just answered is not mistaken for a new one.
        seen = at + step.question.size();
        in_step = true;
        break;
      }
      // Another question pending: it would wait for an answer forever.
      if (result.err.size() >= seen + 2 &&
          result.err.compare(result.err.size() - 2, 2, "? ") == 0)
        break;
      // Reached only when the text neither holds the expected question nor ends in some other one,
      // so the program still has something to print or is about to end. The read blocks until one
      // of these happens.
      char buffer[4096];
      ssize_t n = ::read(err[0], buffer, sizeof buffer);
      // Covers both the end of the output and a read error. in_step is still false here, so the
      // remaining steps are dropped and the conversation counts as not completed.
      if (n <= 0) break;
      result.err.append(buffer, static_cast<std::size_t>(n));
    }
    if (!in_step) break;
    // The order matters: once the reply is written the program goes on, and a change made after
    // that would race with the walk.
    if (step.action) step.action();
    // The result is deliberately unused. If the program has gone, the write fails, and the
    // caller's checks on the text and the status show it.
    ssize_t written = ::write(in[1], step.reply.data(), step.reply.size());
    (void)written;
  }
  // Taken before the input is closed. Closing it gives the program end of input at any further
  // question, so that question cannot block it for want of an answer.
  result.completed = in_step;
  ::close(in[1]);
  // A program left at an unexpected question is killed, so that the reading loop below comes to an
  // end. If it has already ended by itself, it has not been waited for yet, so its pid cannot
  // belong to another process and its real status is still reported.
  if (!result.completed) ::kill(pid, SIGKILL);
  char buffer[4096];
  // The rest of the output is read before waitpid. Waiting first could hang: a program blocked on
  // a full pipe cannot exit until somebody reads from it.
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

class erado_test : public scratch_test {
 protected:
  // top/sub/file and top/f: a tree two levels deep.
  void make_small_tree() {
    make_dir("top/sub");
    write_file("top/sub/file", "x");
    write_file("top/f", "y");
  }

  // Each of `names` is there exactly when `kept` lists it.
  void expect_kept(const std::vector<std::string>& names, const std::vector<std::string>& kept) {
    for (const std::string& name : names) {
      bool listed = std::find(kept.begin(), kept.end(), name) != kept.end();
      EXPECT_EQ(exists(name), listed) << name;
    }
  }

  // Everything below `relative` is gone or, for a name listed in `kept`, there.
  void expect_only(std::string_view relative, const std::vector<std::string>& kept) {
    // Collects all names below the directory and compares them as one list, so both a leftover
    // entry and a wrongly removed one fail. The directory itself must still exist and be readable,
    // because the iterator throws otherwise. Symbolic links are listed but not followed.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(path(relative)))
      found.push_back(entry.path().lexically_relative(path(relative)).string());
    // Directory iteration has no specified order, so both lists are sorted before they are
    // compared. Callers can therefore name the kept entries in any order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
};

TEST_F(erado_test, usage_errors_and_an_empty_command_line) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact, or only the end when ends_only
    bool ends_only;
  };
  // Without operands the status depends on -f: alone or after -i it makes an empty command line
  // succeed silently, while -v does not. The exact rows hold the complete text of standard error.
  const row rows[] = {
      {{}, 1, "erado: too few arguments\n" + try_help, false},
      {{"-v"}, 1, "erado: too few arguments\n" + try_help, false},
      {{"-f"}, 0, "", false},
      {{"-i", "-f"}, 0, "", false},
      {{"-x", "file"}, 1, try_help, true},
      {{"--bogus", "file"}, 1, try_help, true},
      {{"--ver", "file"}, 1, try_help, true},  // ambiguous: --verbose, --version
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    run_result result = run("erado", r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, "");
    // The size is asserted first because the subtraction is unsigned: with a shorter text it would
    // wrap to a huge position and substr would throw. The strict comparison afterwards proves that
    // something stands before the closing line.
    if (r.ends_only) {
      ASSERT_GE(result.err.size(), r.err.size());
      EXPECT_EQ(result.err.substr(result.err.size() - r.err.size()), r.err);
      EXPECT_GT(result.err.size(), r.err.size()) << "the parser's own line comes first";
    } else {
      EXPECT_EQ(result.err, r.err);
    }
  }
}

TEST_F(erado_test, help_and_version) {
  // The operand does not exist, yet the status is 0 and standard error stays empty: --help answers
  // and ends the run without looking at operands.
  run_result help = run("erado", {"--help", "missing"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with this line. The version check below works the same way.
  EXPECT_EQ(help.out.rfind("Usage: erado [OPTION]... FILE...\n", 0), 0u);
  const char* in_order[] = {"-d, --directory", "-f, --force",  "-i, --interactive",
                            "-r, -R, --recursive", "-v, --verbose", "--help",
                            "--version",       "  erado -- -foo\n", "  erado ./-foo\n"};
  std::size_t at = 0;
  for (const char* part : in_order) {
    SCOPED_TRACE(part);
    // Each search starts where the previous part was found, so the parts must appear in this
    // order. A part that occurs only earlier in the text is reported as missing.
    std::size_t found = help.out.find(part, at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  // The program's name appears only in the usage line and the two examples.
  EXPECT_EQ(count_of(help.out, "erado"), 3u);
  const std::string last = "\nReport problems to <corvale-devel@corvale.org>.\n";
  EXPECT_EQ(help.out.substr(help.out.size() - last.size()), last);

  run_result version = run("erado", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("erado (corvale) " CORVALE_VERSION "\n", 0), 0u);
}

TEST_F(erado_test, refused_missing_and_directory_operands) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> gone;
  };
  const std::string not_empty = "erado: cannot remove directory `d': Directory not empty\n";
  const row rows[] = {
      {{"."}, 1, "erado: cannot remove `.' or `..'\n", {}},
      {{"-rf", ".."}, 1, "erado: cannot remove `.' or `..'\n", {}},
      {{"-r", "d/."}, 1, "erado: cannot remove `.' or `..'\n", {}},
      {{"-r", "d/../"}, 1, "erado: cannot remove `.' or `..'\n", {}},
      {{"missing"}, 1, "erado: cannot remove `missing': No such file or directory\n", {}},
      {{"-f", "missing", "f1"}, 0, "", {"f1"}},
      {{"d"}, 1, "erado: `d' is a directory\n", {}},
      {{"d//"}, 1, "erado: `d' is a directory\n", {}},
      // -d removes an empty directory, and a file or a link as without it;
      // it never enters a directory, even with -r.
      {{"-d", "empty"}, 0, "", {"empty"}},
      {{"-d", "d"}, 1, not_empty, {}},
      {{"-d", "f1"}, 0, "", {"f1"}},
      {{"-d", "link"}, 0, "", {"link"}},
      {{"-dr", "empty"}, 0, "", {"empty"}},
      {{"-d", "-r", "d"}, 1, not_empty, {}},
      {{"--directory", "d", "f1", "empty"}, 1, not_empty, {"f1", "empty"}},
      // --preserve-root is what erado always does.
      {{"--preserve-root", "-r", "d"}, 0, "", {"d"}},
      {{"-R", "f1", "missing", "d/", "f2"},
       1,
       "erado: cannot remove `missing': No such file or directory\n",
       {"f1", "d", "f2"}},
      {{"--rec", "--verbose", "d"}, 0, "", {"d"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    make_dir("d");
    write_file("d/inside", "i");
    write_file("f1", "1");
    write_file("f2", "2");
    make_dir("empty");
    make_symlink("d", "link");
    run_result result = run("erado", r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    for (const char* name : {"d", "d/inside", "f1", "f2", "empty", "link"}) {
      bool expect_gone = false;
      for (const std::string& g : r.gone)
        if (std::string(name).rfind(g, 0) == 0) expect_gone = true;
      EXPECT_EQ(exists(name), !expect_gone) << name;
    }
    for (const char* name : {"d", "f1", "f2", "empty", "link"}) fs::remove_all(path(name));
  }
}

// "/." and "/.." end in a dot component, and that refusal comes before the
// one of the root directory. Every removing call fails meanwhile, so a
// fault in the order could remove nothing on this machine either.
TEST_F(erado_test, the_root_spelled_with_a_dot_is_refused_for_its_dot) {
  const std::vector<std::string> arg_rows[] = {
      {"-r", "/."}, {"-rf", "/.."}, {"-r", "//."}, {"-rfv", "/./"}, {"-ri", "/.."},
  };
  for (const std::vector<std::string>& args : arg_rows) {
    SCOPED_TRACE(testing::PrintToString(args));
    run_request request;
    // All three calls by which an entry could be removed are made to fail. The exact error text
    // below then also shows that none of them was tried and reported.
    request.library_faults = {"unlink:EPERM", "unlinkat:EPERM", "rmdir:EPERM"};
    // An answer is ready in case the -ri row should ask something. The expected text contains no
    // question, so the refusal has to come before any prompt.
    request.input = "y\n";
    run_result result = run("erado", args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "erado: cannot remove `.' or `..'\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(erado_test, verbose_lines_show_names_from_where_the_operand_started) {
  struct row {
    std::string operand;
    std::string out;
  };
  // The displayed name starts with the operand as it was typed, so "./" stays in front, but
  // trailing slashes are dropped. A directory is announced before its entries and once more when
  // it is removed itself, after them.
  const row rows[] = {
      {"top",
       "removing all entries of directory `top'\n"
       "removing all entries of directory `top/sub'\n"
       "removing `top/sub/file'\n"
       "removing the directory itself: `top/sub'\n"
       "removing the directory itself: `top'\n"},
      {"top/sub//",
       "removing all entries of directory `top/sub'\n"
       "removing `top/sub/file'\n"
       "removing the directory itself: `top/sub'\n"},
      {"./top/sub",
       "removing all entries of directory `./top/sub'\n"
       "removing `./top/sub/file'\n"
       "removing the directory itself: `./top/sub'\n"},
      {"top/sub/file", "removing `top/sub/file'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.operand);
    // Each directory holds a single entry, so the order of the lines does not depend on the order
    // in which the file system lists names. make_small_tree, with two entries in top, would not
    // give that.
    make_dir("top/sub");
    write_file("top/sub/file", "x");
    run_result result = run("erado", {"-rv", r.operand});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, r.out);
    EXPECT_FALSE(exists("top/sub/file"));
    fs::remove_all(path("top"));
  }
}

TEST_F(erado_test, interactive_questions_come_in_walk_order) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::string replies;
    std::string err;
    int status;
    bool file_kept;
    bool top_kept;
  };
  // Replies are used up in question order. In the second row "y" and "yes" descend into top and
  // top/sub, "n" keeps the file, "y" tries to remove top/sub and fails because it is not empty,
  // and "no" keeps top, which leaves status 0. Of -i and -f the later one wins, so the last row
  // gets no questions and needs no input.
  const row rows[] = {
      {"all yes",
       {"-r", "-i", "top"},
       "y\ny\ny\ny\ny\n",
       "erado: descend into directory `top'? erado: descend into directory `top/sub'? "
       "erado: remove `top/sub/file'? erado: remove directory `top/sub'? "
       "erado: remove directory `top'? ",
       0, false, false},
      // A kept file makes the directories above it "might be nonempty"; a
      // declined last question outranks the failure reported inside.
      {"file kept",
       {"-f", "-i", "-r", "top"},
       "y\nyes\nn\ny\nno\n",
       "erado: descend into directory `top'? erado: descend into directory `top/sub'? "
       "erado: remove `top/sub/file'? erado: remove directory `top/sub' (might be nonempty)? "
       "erado: cannot remove directory `top/sub': Directory not empty\n"
       "erado: remove directory `top' (might be nonempty)? ",
       0, true, true},
      {"descent declined", {"-ri", "top"}, "n\n", "erado: descend into directory `top'? ", 0,
       true, true},
      {"-i then -f", {"-i", "-f", "-r", "top"}, "", "", 0, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_dir("top/sub");
    write_file("top/sub/file", "x");
    run_request request;
    request.input = r.replies;
    request.input_is_tty = true;
    run_result result = run("erado", r.args, request);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(exists("top/sub/file"), r.file_kept);
    EXPECT_EQ(exists("top"), r.top_kept);
    fs::remove_all(path("top"));
  }
}

TEST_F(erado_test, interactive_single_entries) {
  make_dir("d");
  write_file("f", "x");
  run_request request;
  request.input = "n\nn\n";
  request.input_is_tty = true;
  // With -d the directory is treated as a single entry, so there is one question for each operand
  // and none about descending. Declining both is not a failure, hence status 0.
  run_result result = run("erado", {"-f", "-i", "-d", "f", "d"}, request);
  EXPECT_EQ(result.err, "erado: remove `f'? erado: remove directory `d'? ");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(exists("f"));
  EXPECT_TRUE(exists("d"));
}

// -I asks one question, on the terminal the replies come from, before a run
// that removes more than three operands or anything recursively.
TEST_F(erado_test, ask_once_before_many_operands_or_a_tree) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::string replies;
    std::string err;
    std::vector<std::string> kept;  // of a, b, c, d, top
  };
  const std::vector<std::string> all = {"a", "b", "c", "d", "top"};
  const std::string four = "erado: remove 4 arguments? ";
  const row rows[] = {
      {"four operands, yes", {"-I", "a", "b", "c", "d"}, "y\n", four, {"top"}},
      {"four operands, no", {"-I", "a", "b", "c", "d"}, "n\n", four, all},
      {"three operands: no question", {"-I", "a", "b", "c"}, "", "", {"d", "top"}},
      {"a tree, yes", {"-I", "-r", "top"}, "yes\n", "erado: remove 1 arguments recursively? ",
       {"a", "b", "c", "d"}},
      {"a tree, no", {"-rI", "top", "a"}, "n\n", "erado: remove 2 arguments recursively? ", all},
      // Once asked, never again: not about the tree's entries, not about
      // each operand.
      {"one question only", {"-I", "-r", "a", "b", "top", "c", "d"}, "y\ny\ny\ny\ny\ny\ny\n",
       "erado: remove 5 arguments recursively? ", {}},
      // Of -f, -i and -I the last one holds.
      {"-i then -I", {"-i", "-I", "a", "b", "c", "d"}, "y\n", four, {"top"}},
      {"-I then -i", {"-I", "-i", "a", "b", "c", "d"}, "y\nn\ny\nn\n",
       "erado: remove `a'? erado: remove `b'? erado: remove `c'? erado: remove `d'? ",
       {"b", "d", "top"}},
      {"-I then -f", {"-I", "-f", "a", "b", "c", "d"}, "", "", {"top"}},
      {"-f then -I", {"-f", "-I", "a", "b", "c", "d"}, "n\n", four, all},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* name : {"a", "b", "c", "d"}) write_file(name, name);
    make_small_tree();
    run_request request;
    request.input = r.replies;
    request.input_is_tty = true;
    run_result result = run("erado", r.args, request);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    expect_kept(all, r.kept);
    if (exists("top")) {
      EXPECT_TRUE(exists("top/sub/file"));
    }
    for (const std::string& name : all) fs::remove_all(path(name));
  }
}

// A tmpfs mounted inside the tree: --one-file-system leaves it alone.
TEST_F(erado_test, one_file_system_skips_directories_mounted_in_the_tree) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    int status;
    std::vector<std::string> kept;  // below the scratch directory
  };
  const std::vector<std::string> mounted = {"top", "top/mnt", "top/mnt/keep", "top/mnt/sub",
                                            "top/mnt/sub/deep"};
  const row rows[] = {
      {"skipped",
       {"-r", "--one-file-system", "top"},
       "erado: skipping `top/mnt': it is on a different file system from the operand\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, mounted},
      {"skipped under -f, the option abbreviated",
       {"-rf", "--one", "top"},
       "erado: skipping `top/mnt': it is on a different file system from the operand\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, mounted},
      // The operand's own file system is the one compared with.
      {"the mounted directory as the operand",
       {"-r", "--one-file-system", "top/mnt"},
       "erado: cannot remove directory `top/mnt': Device or resource busy\n",
       1, {"top", "top/a", "top/a/file", "top/f", "top/mnt"}},
      {"without the option",
       {"-r", "top"},
       "erado: cannot remove directory `top/mnt': Device or resource busy\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, {"top", "top/mnt"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_dir("top/a");
    write_file("top/a/file", "a");
    write_file("top/f", "f");
    make_dir("top/mnt");
    {
      // Unmounted at the end of the block, before the tree goes.
      tmpfs_mount tmpfs(path("top/mnt"), "size=1m");
      if (!tmpfs.error.empty()) GTEST_SKIP() << tmpfs.error;
      make_dir("top/mnt/sub");
      write_file("top/mnt/sub/deep", "d");
      write_file("top/mnt/keep", "k");
      run_result result = run("erado", r.args);
      EXPECT_EQ(result.err, r.err);
      EXPECT_EQ(result.status, r.status);
      expect_kept({"top", "top/a", "top/a/file", "top/f", "top/mnt", "top/mnt/keep", "top/mnt/sub",
                   "top/mnt/sub/deep"},
                  r.kept);
    }
    fs::remove_all(path("top"));
  }
}

TEST_F(erado_test, write_protected_entries_are_asked_about_only_on_a_terminal) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    bool tty;
    std::string replies;
    std::string err;
    bool ro_kept;
    bool rodir_kept;
  };
  // A question about write protection needs a terminal or -i, and -f suppresses it. In the first
  // row the link still goes although `ro' was kept: a declined operand does not stop the next one.
  const row rows[] = {
      {"declined on a terminal",
       {"ro", "link"},
       true,
       "n\n",
       "erado: remove write-protected file `ro'? ",
       true, true},
      {"accepted on a terminal", {"ro", "link"}, true, "y\n",
       "erado: remove write-protected file `ro'? ", false, true},
      {"no terminal", {"ro", "link"}, false, "", "", false, true},
      {"interactive without a terminal", {"-i", "ro"}, false, "n\n",
       "erado: remove write-protected file `ro'? ", true, true},
      {"forced", {"-f", "ro", "link"}, true, "", "", false, true},
      {"descent declined",
       {"-r", "rodir"},
       true,
       "n\n",
       "erado: directory `rodir' is write protected; descend into it anyway? ",
       true, true},
      {"unlinking a directory",
       {"-d", "rodir"},
       true,
       "n\n",
       "erado: remove write-protected directory `rodir'? ",
       true, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("ro", "r", 0444);
    // A link to a write-protected file is removed without a question.
    make_symlink("ro", "link");
    make_dir("rodir");
    write_file("rodir/inner", "i");
    // Comes after the entries are created and before rodir loses its write permission. The
    // unprivileged program needs write access to the scratch directory itself, since removing a
    // name changes the directory that holds it.
    give_to_unprivileged(dir);
    ::chmod(path("rodir").c_str(), 0555);
    run_request request;
    request.input = r.replies;
    request.input_is_tty = r.tty;
    // Permission bits do not hold back the superuser, so as root the program would find nothing
    // write-protected and these questions would not appear.
    request.unprivileged = true;
    run_result result = run("erado", r.args, request);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(exists("ro"), r.ro_kept);
    EXPECT_EQ(exists("rodir"), r.rodir_kept);
    // Only the rows that end with the link as an operand say anything about it; in the others it
    // is not named and stays until the cleanup.
    if (r.args.back() == "link") {
      EXPECT_FALSE(exists("link"));
    }
    ::chmod(path("rodir").c_str(), 0755);
    // rodir has just been made writable again, because otherwise a test run by an ordinary user
    // could not remove the entry inside it.
    for (const char* name : {"ro", "link", "rodir"}) fs::remove_all(path(name));
  }
}

TEST_F(erado_test, an_undeletable_entry_is_reported_once_and_everything_else_goes) {
  // Subdirectories on both sides of the locked one make the listing restart
  // several times around it.
  for (int i = 0; i < 6; ++i) {
    make_dir("top/sub" + std::to_string(i) + "/deeper");
    write_file("top/sub" + std::to_string(i) + "/deeper/file", "x");
    write_file("top/file" + std::to_string(i), "x");
  }
  make_dir("top/locked");
  // Written while the directory is still writable. Mode 0555, set below, leaves it readable and
  // searchable, so the program can list and enter it but cannot unlink what it holds.
  write_file("top/locked/stuck", "s");
  give_to_unprivileged(dir);
  ::chmod(path("top/locked").c_str(), 0555);
  run_request request;
  request.unprivileged = true;
  run_result result = run("erado", {"-rf", "top"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "erado: cannot unlink `top/locked/stuck': Permission denied\n"
            "erado: cannot remove directory `top/locked': Directory not empty\n"
            "erado: cannot remove directory `top': Directory not empty\n");
  // The three messages name the file once and then each directory that could not be emptied
  // because of it. All the unlocked siblings must be gone, wherever the listing placed them
  // relative to `locked'.
  expect_only("top", {"locked", "locked/stuck"});
}

// Failures that real conditions produce, with the program run unprivileged.
TEST_F(erado_test, permission_failures) {
  // Each failure leaves the whole of "d" as it was.
  const std::vector<std::string> everything = {"noread", "noread/file", "nosearch",
                                               "nosearch/file", "wx", "wx/sub", "wx/sub/file"};
  struct row {
    const char* what;
    std::string cwd;  // relative; empty for the scratch directory
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {"unreadable directory",
       "",
       {"-rf", "d/noread"},
       "erado: cannot open directory `d/noread/.': Permission denied\n"
       "erado: cannot remove directory `d/noread': Directory not empty\n"},
      {"unsearchable directory",
       "",
       {"-r", "d/nosearch"},
       "erado: cannot change to directory `d/nosearch': Permission denied\n"},
      {"name inside an unsearchable directory",
       "",
       {"-f", "d/nosearch/file"},
       "erado: cannot remove `d/nosearch/file': Permission denied\n"},
      // An operand with a slash returns through a saved working directory,
      // which cannot be opened here.
      {"unreadable working directory",
       "d/wx",
       {"-r", "./sub"},
       "erado: cannot open current directory: Permission denied\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* sub : {"d/noread", "d/nosearch", "d/wx/sub"}) make_dir(sub);
    for (const char* file : {"d/noread/file", "d/nosearch/file", "d/wx/sub/file"})
      write_file(file, "x");
    give_to_unprivileged(dir);
    ::chmod(path("d/noread").c_str(), 0300);
    ::chmod(path("d/nosearch").c_str(), 0600);
    ::chmod(path("d/wx").c_str(), 0300);
    run_request request;
    request.unprivileged = true;
    if (!r.cwd.empty()) request.cwd = path(r.cwd);
    run_result result = run("erado", r.args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    for (const char* sub : {"d/noread", "d/nosearch", "d/wx"}) ::chmod(path(sub).c_str(), 0755);
    expect_only("d", everything);
    fs::remove_all(path("d"));
  }
}

// Failures that real conditions cannot produce on demand, injected into
// single system calls of the run.
TEST_F(erado_test, injected_failures_are_reported_where_they_happen) {
  struct row {
    const char* what;
    std::string cwd;  // relative; empty for the scratch directory
    std::vector<std::string> args;
    std::vector<std::string> faults;
    std::vector<std::string> fault_paths;  // relative names are given as the program uses them
    std::string err;
    int status;
    std::vector<std::string> kept;  // below the scratch directory
  };
  const std::string sub = path("top/sub");
  const std::string top = path("top");
  const std::vector<std::string> whole_tree = {"top", "top/f", "top/sub", "top/sub/file", "other"};
  const row rows[] = {
      {"first status query", "", {"-r", "top", "other"}, {"newfstatat:error=EIO:when=1"}, {"top"},
       "erado: cannot remove `top': Input/output error\n", 1,
       {"top", "top/f", "top/sub", "top/sub/file"}},
      {"unlink", "", {"-r", "top"}, {"unlink:error=EROFS"}, {"file"},
       "erado: cannot unlink `top/sub/file': Read-only file system\n"
       "erado: cannot remove directory `top/sub': Directory not empty\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, {"top", "top/sub", "top/sub/file", "other"}},
      {"rmdir", "", {"-r", "top"}, {"rmdir:error=EBUSY"}, {"sub"},
       "erado: cannot remove directory `top/sub': Device or resource busy\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, {"top", "top/sub", "other"}},
      // Under -f a missing entry is no error. The directory is still there, so
      // the listing offers it again and the second rmdir removes it.
      {"rmdir of a missing directory under -f", "", {"-rf", "top"},
       {"rmdir:error=ENOENT:when=1"}, {"sub"}, "", 0, {"other"}},
      {"unlink of a missing file under -f", "", {"-rf", "top"}, {"unlink:error=ENOENT"},
       {"file"},
       "erado: cannot remove directory `top/sub': Directory not empty\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, {"top", "top/sub", "top/sub/file", "other"}},
      {"opening the directory to enter", "", {"-r", "top"}, {"openat:error=EACCES"}, {"sub"},
       "erado: cannot change to directory `top/sub': Permission denied\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, {"top", "top/sub", "top/sub/file", "other"}},
      {"fchdir into it", "", {"-r", "top"}, {"fchdir:error=EACCES"}, {sub},
       "erado: cannot change to directory `top/sub': Permission denied\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       1, {"top", "top/sub", "top/sub/file", "other"}},
      {"closing the listing at the end", "", {"-r", "top"}, {"close:error=EIO:when=1"}, {sub},
       "erado: closing directory `top/sub/.': Input/output error\n", 1, {"other"}},
      // The way back is lost, so the run stops before the next operand.
      {"chdir back through ..", "top", {"-r", "sub", "f"}, {"chdir:error=EACCES"}, {},
       "erado: cannot change back to directory `sub' via `..': Permission denied\n", 1,
       {"top", "top/f", "top/sub", "other"}},
      {"saving the working directory", "", {"-r", "./top", "other"},
       {"openat:error=EMFILE:when=1"}, {"."},
       "erado: cannot open current directory: Too many open files\n", 1,
       {"top", "top/f", "top/sub", "top/sub/file"}},
      {"returning to the saved directory", "", {"-r", "./top", "other"},
       {"fchdir:error=EACCES"}, {dir},
       "erado: cannot return to saved working directory: Permission denied\n", 1,
       {"top", "other"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_small_tree();
    write_file("other", "o");
    run_request request;
    request.faults = r.faults;
    request.fault_paths = r.fault_paths;
    if (!r.cwd.empty()) request.cwd = path(r.cwd);
    run_result result = run("erado", r.args, request);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, r.status);
    expect_kept({"top", "top/f", "top/sub", "top/sub/file", "other"}, r.kept);
    fs::remove_all(path("top"));
    fs::remove_all(path("other"));
  }
}

// The directory-stream calls themselves, failed through the library injector.
TEST_F(erado_test, failing_directory_streams) {
  struct row {
    const char* what;
    std::string fault;
    std::string err;
    bool sub_kept;
  };
  const std::string sub = path("top/sub");
  const row rows[] = {
      // A read error ends the listing like its end, so what is left stays.
      {"getdents64", "getdents64:EIO:path=" + sub,
       "erado: cannot remove directory `top/sub': Directory not empty\n"
       "erado: cannot remove directory `top': Directory not empty\n",
       true},
      {"close", "close:EIO:path=" + sub,
       "erado: closing directory `top/sub/.': Input/output error\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_small_tree();
    run_request request;
    request.library_faults = {r.fault};
    run_result result = run("erado", {"-r", "top"}, request);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(exists("top/sub/file"), r.sub_kept);
    EXPECT_FALSE(exists("top/f"));
    fs::remove_all(path("top"));
  }
}

TEST_F(erado_test, running_out_of_memory_ends_the_run_with_nothing_lost) {
  make_small_tree();
  run_request request;
  // With 1+ the first allocation and all later ones fail, so the program cannot recover by trying
  // again. The message is searched for instead of compared exactly, and the surviving files show
  // that the run ended before it removed them.
  request.library_faults = {"malloc:ENOMEM:when=1+"};
  run_result result = run("erado", {"-r", "top", "other"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("memory exhausted\n"), std::string::npos) << result.err;
  for (const char* name : {"top/f", "top/sub/file"}) EXPECT_TRUE(exists(name)) << name;
}

TEST_F(erado_test, removing_the_working_directory_by_its_full_name) {
  make_dir("here/inner");
  run_request request;
  request.cwd = path("here");
  // Linux lets a directory be removed while it is a working directory, so the refusal has to be
  // injected. It is tied to the full name of `here'; the rmdir of `inner' is not affected, which
  // is why that one must be gone.
  request.faults = {"rmdir:error=EINVAL"};
  request.fault_paths = {path("here")};
  run_result result = run("erado", {"-r", path("here")}, request);
  EXPECT_EQ(result.err, "erado: cannot remove current directory `" + path("here") + "'\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(exists("here"));
  EXPECT_FALSE(exists("here/inner"));
}

TEST_F(erado_test, a_write_error_on_standard_output_fails_the_run) {
  make_small_tree();
  run_request request;
  // Writes to /dev/full fail with "no space left on device". The -v option matters here: without
  // it the run would print nothing and could not meet the error.
  request.stdout_file = "/dev/full";
  run_result result = run("erado", {"-rv", "top"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("erado: write error"), std::string::npos) << result.err;
}

TEST_F(erado_test, a_tree_deeper_than_the_longest_path_name) {
  // 100 levels of 60-byte names: over 6000 bytes of name in all, built with
  // names relative to each level as the program itself works.
  const std::string component(60, 'n');
  // Everything below is created relative to an open directory. Names of 60 bytes and their slashes
  // add up to about 6100 bytes, more than the 4096 Linux accepts in one path, so a single full
  // path could not reach the lowest levels.
  int fd = ::open(path("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::mkdirat(fd, "deep", 0755), 0);
  int level = ::openat(fd, "deep", O_RDONLY | O_DIRECTORY);
  ::close(fd);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(::mkdirat(level, component.c_str(), 0755), 0);
    // The next level is opened before the current one is closed, since it can only be reached
    // through it. At most two of these descriptors are open at a time, however deep the tree gets.
    int next = ::openat(level, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(level);
    ASSERT_GE(next, 0);
    level = next;
  }
  int file = ::openat(level, "leaf", O_WRONLY | O_CREAT, 0644);
  ::close(file);
  ::close(level);

  run_result result = run("erado", {"-r", "deep"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(exists("deep"));
}

TEST_F(erado_test, a_directory_with_ten_thousand_entries) {
  make_dir("big");
  int fd = ::open(path("big").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // These 9900 files and the 100 subdirectories below make the ten thousand entries. The
  // subdirectories are not empty, so the walk has to leave the large listing and come back to it
  // many times.
  for (int i = 0; i < 9900; ++i) {
    int file = ::openat(fd, ("file" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  ::close(fd);
  for (int i = 0; i < 100; ++i) {
    make_dir("big/sub" + std::to_string(i));
    write_file("big/sub" + std::to_string(i) + "/inside", "x");
  }
  run_result result = run("erado", {"-r", "big"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(exists("big"));
}

// A directory replaced after it was examined and before it is entered is
// not entered; the rest of the walk goes on.
TEST_F(erado_test, a_directory_replaced_before_it_is_entered_is_left_alone) {
  struct row {
    const char* what;
    bool by_link;
    std::string err;
  };
  const row rows[] = {
      {"by another directory", false,
       "erado: cannot change to directory `top/sub': it was replaced after it was examined\n"},
      {"by a symbolic link", true,
       "erado: cannot change to directory `top/sub': Not a directory\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_dir("top/sub");
    write_file("top/sub/file", "x");
    make_dir("elsewhere");
    write_file("elsewhere/keep", "k");
    // Called by converse while the program waits for the answer about top/sub, which it has
    // already examined. The original directory is kept as `old', so its file can be checked later.
    // A failing ASSERT leaves only this lambda, not the test.
    auto swap = [&] {
      ASSERT_EQ(::rename(path("top/sub").c_str(), path("old").c_str()), 0);
      if (r.by_link)
        ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("top/sub").c_str()), 0);
      else
        ASSERT_EQ(::rename(path("elsewhere").c_str(), path("top/sub").c_str()), 0);
    };
    // The last question says "might be nonempty" because top/sub was not removed. It is declined,
    // and as in the walk-order test that outranks the failure reported inside, so the status is 0.
    conversation_result result =
        converse(dir, {"-ri", "top"},
                 {{"erado: descend into directory `top'? ", nullptr, "y\n"},
                  {"erado: descend into directory `top/sub'? ", swap, "y\n"},
                  {"erado: remove directory `top' (might be nonempty)? ", nullptr, "n\n"}});
    EXPECT_TRUE(result.completed) << result.err;
    EXPECT_EQ(result.err,
              "erado: descend into directory `top'? erado: descend into directory `top/sub'? " +
                  r.err + "erado: remove directory `top' (might be nonempty)? ");
    EXPECT_EQ(result.status, 0);
    // In the link row the outside file is looked up in its own place. In the other row `elsewhere'
    // has itself become top/sub, so its file is found there. Both must still hold their text.
    EXPECT_EQ(read_file(r.by_link ? "elsewhere/keep" : "top/sub/keep"), "k");
    EXPECT_TRUE(exists("old/file"));
    // remove_all deletes a symbolic link itself and does not follow it, so clearing top in the
    // link row leaves `elsewhere' to be removed by its own turn in this loop.
    for (const char* name : {"top", "old", "elsewhere"}) fs::remove_all(path(name));
  }
}

// The names of directory `name` in the order its listing gives them.
std::vector<std::string> listing_order(const std::string& name) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(name.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(stream);
  return names;
}

// An entry made while its level is being emptied, at a place of the listing
// already passed, is still offered: a level that emptied directories looks
// again from the start once its listing ends.
TEST_F(erado_test, an_entry_made_behind_the_listing_is_still_removed) {
  const std::vector<std::string> dirs = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
  for (const std::string& d : dirs) make_dir("probe/" + d);
  // A name this file system lists before the last of the directories; the
  // order of names is the file system's, the same in every directory.
  const std::string last = listing_order(path("probe")).back();
  std::string behind;
  for (int i = 0; i < 200 && behind.empty(); ++i) {
    const std::string name = "late" + std::to_string(i);
    write_file("probe/" + name, "");
    const std::vector<std::string> order = listing_order(path("probe"));
    if (std::find(order.begin(), order.end(), name) < std::find(order.begin(), order.end(), last))
      behind = name;
    fs::remove(path("probe/" + name));
  }
  fs::remove_all(path("probe"));
  if (behind.empty()) GTEST_SKIP() << "this file system lists a new entry after the older ones";

  for (const std::string& d : dirs) make_dir("top/" + d);
  const std::vector<std::string> order = listing_order(path("top"));
  std::vector<conversation_step> steps = {{"erado: descend into directory `top'? ", nullptr, "y\n"}};
  for (const std::string& d : order) {
    steps.push_back({"erado: descend into directory `top/" + d + "'? ", nullptr, "y\n"});
    auto made_behind = [&] { write_file("top/" + behind, ""); };
    steps.push_back({"erado: remove directory `top/" + d + "'? ",
                     d == order.back() ? std::function<void()>(made_behind) : nullptr, "y\n"});
  }
  steps.push_back({"erado: remove `top/" + behind + "'? ", nullptr, "y\n"});
  steps.push_back({"erado: remove directory `top'? ", nullptr, "y\n"});
  conversation_result result = converse(dir, {"-ri", "top"}, steps);
  EXPECT_TRUE(result.completed) << result.err;
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(exists("top"));
}

// A directory moved out of the tree while it is being emptied: ".." no
// longer leads back into the tree, so the run stops there.
TEST_F(erado_test, a_directory_moved_away_while_being_emptied_stops_the_run) {
  make_dir("top/sub");
  write_file("top/sub/file", "x");
  write_file("other", "o");
  make_dir("outside");
  write_file("outside/keep", "k");
  // Runs while the program, already inside top/sub, asks about the file. The working directory
  // moves along with the rename, so the file is still removed by its relative name, but ".." now
  // leads to `outside'.
  auto move_away = [&] {
    ASSERT_EQ(::rename(path("top/sub").c_str(), path("outside/sub").c_str()), 0);
  };
  conversation_result result = converse(
      dir, {"-ri", "top", "other"},
      {{"erado: descend into directory `top'? ", nullptr, "y\n"},
       {"erado: descend into directory `top/sub'? ", nullptr, "y\n"},
       {"erado: remove `top/sub/file'? ", move_away, "y\n"}});
  EXPECT_TRUE(result.completed) << result.err;
  EXPECT_EQ(result.status, 1);
  const std::string stop =
      "erado: directory `top/sub' was moved while it was being emptied: `..' is no longer the "
      "directory it was entered from; stopping\n";
  // Only the end of the text is compared, because the questions come before it. The message must
  // be the last thing printed, which shows that nothing was asked or reported after the stop.
  ASSERT_GE(result.err.size(), stop.size());
  EXPECT_EQ(result.err.substr(result.err.size() - stop.size()), stop);
  // A walk that trusted ".." would continue in `outside' and could remove this file. `top' and the
  // operand `other' must be there as well, since the run ends without going back for them.
  EXPECT_EQ(read_file("outside/keep"), "k");
  EXPECT_TRUE(exists("outside/sub"));
  EXPECT_FALSE(exists("outside/sub/file"));
  EXPECT_TRUE(exists("top"));
  EXPECT_TRUE(exists("other"));
}

// While the tree is being removed, another thread keeps exchanging
// directories in it with symbolic links to an outside directory, and keeps
// moving one directory out of the tree and back. No outside file may go.
TEST_F(erado_test, trees_changed_during_the_removal_never_lose_outside_files) {
  constexpr int runs = 6;
  constexpr int pairs = 6;
  // Bounds the swapping thread, so that it ends even if the stop flag were never set.
  constexpr long max_swaps = 200000;
  std::vector<std::string> outside_files;
  make_dir("outside/inner");
  make_dir("outside/park");
  for (int i = 0; i < 10; ++i) {
    outside_files.push_back("outside/o" + std::to_string(i));
    outside_files.push_back("outside/inner/o" + std::to_string(i));
  }
  for (const auto& name : outside_files) write_file(name, "keep");

  // Successful moves over the runs, by kind: runs in which nothing moved
  // would prove nothing.
  long exchanged = 0;
  long moved_out = 0;
  for (int run_number = 0; run_number < runs; ++run_number) {
    SCOPED_TRACE(run_number);
    // Each pair is a real directory and a link to `outside'. Exchanging the two names puts the
    // link where the program may just have seen a directory, and the 20 files keep it busy inside.
    for (int p = 0; p < pairs; ++p) {
      std::string victim = "tree/victim" + std::to_string(p);
      make_dir(victim + "/sub");
      for (int f = 0; f < 20; ++f) write_file(victim + "/sub/f" + std::to_string(f), "t");
      make_symlink(path("outside"), "tree/bait" + std::to_string(p));
    }
    make_dir("tree/mover/moved");
    // Emptying 300 files takes a while, which gives the other thread a chance to move this
    // directory away while the program is working in it.
    for (int f = 0; f < 300; ++f) write_file("tree/mover/moved/f" + std::to_string(f), "t");

    // Only the flag is shared while both sides run, so only it is atomic. The two counters belong
    // to the thread until join, and join makes their final values visible here.
    std::atomic<bool> stop{false};
    long exchanged_now = 0;
    long moved_now = 0;
    std::thread swapper([&] {
      const std::string moved = path("tree/mover/moved");
      const std::string parked = path("outside/park/moved");
      for (long i = 0; i < max_swaps && !stop.load(); ++i) {
        int p = static_cast<int>(i % pairs);
        std::string victim = path("tree/victim" + std::to_string(p));
        std::string bait = path("tree/bait" + std::to_string(p));
        // RENAME_EXCHANGE swaps the two names in one step, so neither is missing in between. The
        // call fails once the program has removed one of them; such attempts are not counted.
        if (::renameat2(AT_FDCWD, victim.c_str(), AT_FDCWD, bait.c_str(), RENAME_EXCHANGE) == 0)
          ++exchanged_now;
        // Even turns move the directory out and odd turns bring it back: turn 0 parks it under
        // `outside', turn 1 returns it. A turn that finds nothing to move fails without being
        // counted.
        const bool out = i % 2 == 0;
        if (::rename(out ? moved.c_str() : parked.c_str(), out ? parked.c_str() : moved.c_str()) ==
            0)
          ++moved_now;
      }
    });
    // The status and the messages are not checked, because they depend on which change happened
    // when. What must hold for any timing is that the run ends and that no outside file is lost.
    run_result result = run("erado", {"-rf", "tree"});
    stop = true;
    // The thread has to be finished before its counters are read and before the cleanup below,
    // which would otherwise compete with its renames.
    swapper.join();
    exchanged += exchanged_now;
    moved_out += moved_now;
    EXPECT_FALSE(result.timed_out);
    for (const auto& name : outside_files) EXPECT_TRUE(exists(name)) << name;
    fs::remove_all(path("tree"));
    // The thread may have stopped with the directory parked here. A leftover with files in it
    // would make the next run's move to this name fail, because rename does not replace a
    // directory that is not empty.
    fs::remove_all(path("outside/park/moved"));
  }
  // Totals over all runs are checked, not each run, because a single removal may finish before any
  // exchange succeeds.
  EXPECT_GT(exchanged, 0) << "no directory was ever exchanged with a link";
  EXPECT_GT(moved_out, 0) << "the directory was never moved out of the tree";
  std::printf("%d runs: %ld exchanges with a link, %ld moves out of the tree and back\n", runs,
              exchanged, moved_out);
}

}  // namespace
