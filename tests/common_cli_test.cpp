// Behaviour the three programs share: help and version texts, option
// errors, the standard-output check at exit and the start-up rewriting of
// the program name and operands.
#include "tests/harness.hpp"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct tool {
  const char* name;
  const char* usage;  // the usage line after "Usage: NAME "
};

const tool tools[] = {
    {"dupo", "[OPTION]... SOURCE DEST"},
    {"erado", "[OPTION]... FILE..."},
    {"nidus", "[OPTION] DIRECTORY..."},
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Starts `program` with no command-line words at all (argc 0), its standard
// output and error going to `output`; answers the exit status.
int run_without_words(const std::string& program, const std::string& output) {
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    char* const no_words[] = {nullptr};
    char env_c[] = "LC_ALL=C";
    char env_asan[] = "ASAN_OPTIONS=detect_leaks=0";
    char* const env[] = {env_c, env_asan, nullptr};
    ::execve(program.c_str(), no_words, env);
    ::_exit(127);
  }
  ::close(fd);
  int wait_status = 0;
  if (pid < 0 || ::waitpid(pid, &wait_status, 0) != pid || !WIFEXITED(wait_status)) return -1;
  return WEXITSTATUS(wait_status);
}

class common_cli : public scratch_test {};

TEST_F(common_cli, version_names_the_package_and_the_license) {
  std::string license = file_contents(CORVALE_SOURCE_DIR "/LICENSE");
  ASSERT_EQ(first_line(license), "MIT License");
  // "Copyright (c) YEAR HOLDER" in LICENSE; the version text names the same.
  auto holder_at = license.find("Copyright (c) ");
  ASSERT_NE(holder_at, std::string::npos);
  std::string holder = first_line(license.substr(holder_at + 14));

  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    auto r = run(t.name, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(first_line(r.out), std::string(t.name) + " (corvale) " CORVALE_VERSION);
    EXPECT_NE(r.out.find("\nWritten by "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MIT"), std::string::npos) << r.out;
    // Where the licence text is, in the source tree (read above) and installed.
    EXPECT_NE(r.out.find(" LICENSE,"), std::string::npos) << r.out;
    // Name, author, blank, copyright, and a two-line licensing and warranty notice.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
    EXPECT_NE(r.out.find(" share/doc/corvale/copyright "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(holder), std::string::npos) << r.out;
  }
}

TEST_F(common_cli, help_shows_the_usage_under_the_name_as_invoked) {
  struct row {
    const char* argv0;  // nullptr: the program's own path
    const char* shown;  // "" for the tool's own name
  };
  // A back-slash separates nothing here, and a ':' begins no drive.
  const row rows[] = {
      {nullptr, ""}, {"/x/my.tool.exe", "my"}, {"C:\\BIN\\PROG.EXE", "C:\\BIN\\PROG"}};
  for (const auto& t : tools) {
    for (const auto& r : rows) {
      for (const char* option : {"--help", "--h"}) {
        SCOPED_TRACE(std::string(t.name) + " " + option + " as " + (r.argv0 ? r.argv0 : "itself"));
        run_request request;
        if (r.argv0) request.argv0 = r.argv0;
        auto result = run(t.name, {option}, request);
        std::string shown = *r.shown ? r.shown : t.name;
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(first_line(result.out), "Usage: " + shown + " " + t.usage);
      }
    }
  }
}

TEST_F(common_cli, unknown_option_is_a_usage_error_under_the_short_name) {
  struct row {
    const char* argv0;
    const char* shown;
    bool posix;
  };
  const row rows[] = {
      {nullptr, "", false},
      {nullptr, "", true},
      {"C:\\BIN\\TOOL.EXE", "C:\\BIN\\TOOL", false},
      {"/x/my.tool.exe", "my", false},
      {"A:prog.exe", "A:prog", false},
  };
  for (const auto& t : tools) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(t.name) + " as " + (r.argv0 ? r.argv0 : "itself") +
                   (r.posix ? " with POSIXLY_CORRECT" : ""));
      run_request request;
      if (r.argv0) request.argv0 = r.argv0;
      if (r.posix) request.env = {{"POSIXLY_CORRECT", "1"}};
      auto result = run(t.name, {"-z", "x"}, request);
      std::string shown = *r.shown ? r.shown : t.name;
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, shown + (r.posix ? ": illegal" : ": invalid") + " option -- z\n" +
                                "Try `" + shown + " --help' for more information.\n");
      EXPECT_FALSE(exists("x"));
    }
  }
}

TEST_F(common_cli, a_missing_or_empty_program_name_gives_way_to_the_tools_own) {
  struct row {
    const char* name;
    const char* complaint;  // without operands
  };
  const row rows[] = {
      {"dupo", "missing file arguments"},
      {"erado", "too few arguments"},
      {"nidus", "too few arguments"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string hint = std::string("Try `") + r.name + " --help' for more information.\n";
    EXPECT_EQ(run_without_words(program_path(r.name), path("out")), 1);
    EXPECT_EQ(read_file("out"), std::string(r.name) + ": " + r.complaint + "\n" + hint);

    run_request request;
    request.argv0 = "";
    auto result = run(r.name, {"-z", "x"}, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(r.name) + ": invalid option -- z\n" + hint);
  }
}

TEST_F(common_cli, write_error_on_standard_output_fails_the_run) {
  for (const auto& t : tools) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(t.name) + " " + option);
      run_request request;
      request.stdout_file = "/dev/full";
      auto r = run(t.name, {option}, request);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string(t.name) + ": write error: No space left on device\n");
    }
  }
}

TEST_F(common_cli, runs_that_write_nothing_never_report_a_write_error) {
  write_file("f", "data");
  write_file("gone", "");
  struct row {
    const char* tool;
    std::vector<std::string> args;
    const char* made;     // exists afterwards
    const char* removed;  // absent afterwards
  };
  const row rows[] = {
      {"nidus", {"d"}, "d", nullptr},
      {"dupo", {"f", "copy"}, "copy", nullptr},
      {"erado", {"gone"}, nullptr, "gone"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tool);
    run_request request;
    request.stdout_file = "/dev/full";
    auto result = run(r.tool, r.args, request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    if (r.made) {
      EXPECT_TRUE(exists(r.made));
    }
    if (r.removed) {
      EXPECT_FALSE(exists(r.removed));
    }
  }
  EXPECT_EQ(read_file("copy"), "data");
}

// A back-slash is an ordinary character of a name here: each tool makes,
// copies and removes the name as it was given, with or without
// POSIXLY_CORRECT, and never a name that folding it would spell.
TEST_F(common_cli, back_slashes_in_operands_are_characters_of_the_name) {
  for (bool posix : {false, true}) {
    SCOPED_TRACE(posix ? "with POSIXLY_CORRECT" : "without POSIXLY_CORRECT");
    run_request request;
    if (posix) request.env = {{"POSIXLY_CORRECT", "1"}};
    make_dir("a");
    auto made = run("nidus", {"a\\b"}, request);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(is_dir("a\\b"));
    EXPECT_FALSE(exists("a/b"));

    write_file("a\\f", "x");
    write_file("a/f", "other");
    auto copied = run("dupo", {"a\\f", "a\\g"}, request);
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(read_file("a\\g"), "x");
    EXPECT_FALSE(exists("a/g"));

    auto removed = run("erado", {"-r", "a\\g", "a\\f", "a\\b"}, request);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(entries(""), (std::vector<std::string>{"a"}));
    EXPECT_EQ(read_file("a/f"), "other");
    remove_tree(path("a"));
  }
}

// Names that folding back-slashes would turn into a way up and out of the
// folder they sit in: each tool acts on the entry so named and on nothing
// outside. `outside` holds what such a name would have reached.
TEST_F(common_cli, names_that_would_climb_out_if_back_slashes_separated_stay_inside) {
  const char* climbing[] = {"x\\..\\..\\outside", "x\\..\\..\\outside\\keep", "..\\..",
                            "\\", "x\\."};
  make_dir("outside");
  write_file("outside/keep", "kept");
  make_dir("drop/x");
  std::vector<std::string> operands;
  for (const char* name : climbing) {
    SCOPED_TRACE(name);
    write_file(std::string("drop/") + name, name);
    operands.push_back(std::string("drop/") + name);
  }
  operands.push_back("drop/x");

  std::vector<std::string> args = {"-R"};
  args.insert(args.end(), operands.begin(), operands.end());
  args.push_back("pub/");
  make_dir("pub");
  auto copied = run("dupo", args);
  EXPECT_EQ(copied.status, 0) << copied.err;
  for (const char* name : climbing) EXPECT_EQ(read_file(std::string("pub/") + name), name);

  auto made = run("nidus", {"-p", "made/x\\..\\..\\outside/sub", "made/..\\..\\y"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(is_dir("made/x\\..\\..\\outside/sub"));
  EXPECT_TRUE(is_dir("made/..\\..\\y"));

  args = {"-rf"};
  args.insert(args.end(), operands.begin(), operands.end());
  auto removed = run("erado", args);
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(entries("drop"), std::vector<std::string>{});
  EXPECT_EQ(entries(""), (std::vector<std::string>{"drop", "made", "outside", "pub"}));
  EXPECT_EQ(entries("outside"), std::vector<std::string>{"keep"});
  EXPECT_EQ(read_file("outside/keep"), "kept");
}

}  // namespace
