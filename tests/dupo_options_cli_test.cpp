// The dupo options packaging and build scripts call beyond the classic
// set: -n leaves what exists alone, -t and -T choose how DEST is read, and
// --preserve and --no-preserve choose the attributes kept, word by word.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.hpp"

namespace {

const std::string try_help = "Try `dupo --help' for more information.\n";

class dupo_options : public scratch_test {
 protected:
  run_result dupo(std::vector<std::string> args, run_request request = {}) const {
    return run("dupo", std::move(args), std::move(request));
  }

  // dupo with `options`, then the operands `source` and `copy`.
  run_result copy_with(std::vector<std::string> options, const std::string& source,
                       const std::string& copy, run_request request = {}) const {
    options.insert(options.end(), {source, copy});
    return dupo(std::move(options), std::move(request));
  }

  // Files under `at`, by name and content, with the directories they lie
  // in; a name ending in '/' is a directory alone.
  void lay_out(const std::string& at,
               const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files) {
      const std::string::size_type slash = name.rfind('/');
      if (slash != std::string::npos) make_dir(at + "/" + name.substr(0, slash));
      if (!name.ends_with('/')) write_file(at + "/" + name, content);
    }
  }

  // Access and modification times of `relative` set to the nanosecond.
  void set_times(std::string_view relative, const struct timespec& access,
                 const struct timespec& modification) const {
    const struct timespec times[2] = {access, modification};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << std::strerror(errno);
  }

  // The user attribute `name` of `relative`, or "<none>".
  std::string attribute(std::string_view relative, const char* name) const {
    char value[256];
    const ssize_t got = ::lgetxattr(path(relative).c_str(), name, value, sizeof value);
    return got < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(got));
  }
};

// The words, each followed by a blank: a row's name.
std::string spelt(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + " ";
  return text;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// --- -n, --no-clobber --------------------------------------------------------

TEST_F(dupo_options, no_clobber_leaves_every_destination_that_exists_as_it_is) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    bool on_a_terminal;  // standard input a terminal, answering yes
    int status;
    std::string err;
  };
  const row rows[] = {
      {"a file onto a file", {"-n", "a", "b"}, false, 0, ""},
      {"as packaging scripts call it", {"-an", "--reflink=auto", "a", "b"}, false, 0, ""},
      {"-i, on a terminal, asks nothing", {"-ni", "a", "b"}, true, 0, ""},
      {"-i after -n asks nothing either", {"-n", "-i", "a", "b"}, true, 0, ""},
      {"-f removes nothing", {"-nf", "a", "b"}, false, 0, ""},
      {"--remove-destination removes nothing",
       {"--remove-destination", "-n", "a", "b"}, false, 0, ""},
      {"-b makes no backup", {"-nb", "a", "b"}, false, 0, ""},
      {"numbered backups neither", {"-n", "--backup=numbered", "a", "b"}, false, 0, ""},
      {"-v tells of nothing", {"-nv", "a", "b"}, false, 0, ""},
      {"into a directory holding the name", {"-n", "a", "d"}, false, 0, ""},
      {"a link that leads nowhere", {"-n", "a", "dl"}, false, 0, ""},
      {"a link that leads nowhere, with -f", {"-nf", "a", "dl"}, false, 0, ""},
      {"onto itself", {"-n", "a", "a"}, false, 0, ""},
      {"onto itself with -f and -b, no backup of it", {"-nfb", "a", "a"}, false, 0, ""},
      {"a symbolic link in place of a copy", {"-ns", "a", "b"}, false, 0, ""},
      {"a hard link in place of a copy", {"-nl", "a", "b"}, false, 0, ""},
      {"a directory onto a file", {"-Rn", "d", "b"}, false, 0, ""},
      {"a file onto a directory, as a name", {"-nT", "a", "d"}, false, 1,
       "dupo: cannot overwrite directory `d' with non-directory\n"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row in a folder of its own: a newer a, an older b, a directory d
    // holding an older a, and a link that leads nowhere.
    const std::string at = "row" + std::to_string(n++);
    make_dir(at + "/d");
    write_file(at + "/a", "new");
    write_file(at + "/b", "old", 0600);
    write_file(at + "/d/a", "old in d", 0600);
    make_symlink("nowhere", at + "/dl");
    set_mtime(at + "/b", {1000000000, 0});
    set_mtime(at + "/d/a", {1000000000, 0});
    const struct stat b_before = status_of(at + "/b");

    run_request request;
    request.cwd = path(at);
    request.input_is_tty = r.on_a_terminal;
    request.input = "y\n";
    const run_result result = dupo(r.args, request);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(at + "/a"), "new");
    EXPECT_EQ(read_file(at + "/b"), "old");
    EXPECT_EQ(read_file(at + "/d/a"), "old in d");
    EXPECT_EQ(link_contents(at + "/dl"), "nowhere");
    const struct stat b_after = status_of(at + "/b");
    EXPECT_EQ(b_after.st_ino, b_before.st_ino);
    EXPECT_EQ(b_after.st_mode, b_before.st_mode);
    EXPECT_TRUE(same_time(b_after.st_mtim, b_before.st_mtim));
    EXPECT_EQ(entries(at), (std::vector<std::string>{"a", "b", "d", "dl"}));
    EXPECT_EQ(entries(at + "/d"), std::vector<std::string>{"a"});
  }
}

// In a tree, a directory that exists is entered and what is missing in it
// is copied; a file, or a file where a directory would go, is left alone.
TEST_F(dupo_options, no_clobber_merges_into_present_directories) {
  for (const char* options : {"-Rn", "-an"}) {
    SCOPED_TRACE(options);
    const std::string at = std::string("tree") + options;
    lay_out(at, {{"src/sub/f", "new f"},
                 {"src/sub/g", "new g"},
                 {"src/h", "new h"},
                 {"src/x/y", "new y"},
                 {"dst/src/sub/f", "old f"},
                 {"dst/src/x", "a file where the source has a directory"}});

    run_request request;
    request.cwd = path(at);
    const run_result result = dupo({options, "src", "dst"}, request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(at + "/dst/src/sub/f"), "old f");
    EXPECT_EQ(read_file(at + "/dst/src/sub/g"), "new g");
    EXPECT_EQ(read_file(at + "/dst/src/h"), "new h");
    EXPECT_EQ(read_file(at + "/dst/src/x"), "a file where the source has a directory");
    EXPECT_EQ(entries(at + "/dst/src"), (std::vector<std::string>{"h", "sub", "x"}));
  }
}

// --- -t DIRECTORY, -T ------------------------------------------------------------

TEST_F(dupo_options, target_directory_and_dest_as_a_name) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;  // the "Try" line follows when `usage`
    bool usage;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> absent;
  };
  const std::string both = "dupo: cannot combine --target-directory (-t) and "
                           "--no-target-directory (-T)\n";
  const std::string onto_d = "dupo: cannot overwrite directory `d' with non-directory\n";
  const row rows[] = {
      {"-t DIRECTORY", {"-t", "d", "a", "b"}, 0, "", false,
       {{"d/a", "alpha"}, {"d/b", "beta"}}, {}},
      {"-t attached", {"-td", "a"}, 0, "", false, {{"d/a", "alpha"}}, {}},
      {"-t after the sources", {"a", "b", "-t", "d"}, 0, "", false,
       {{"d/a", "alpha"}, {"d/b", "beta"}}, {}},
      {"-T onto a new name", {"-T", "a", "new"}, 0, "", false, {{"new", "alpha"}}, {}},
      {"-T onto a file", {"-T", "a", "b"}, 0, "", false, {{"b", "alpha"}}, {}},
      {"-RT merges into a present directory", {"-RT", "src", "dst"}, 0, "", false,
       {{"dst/f", "eff"}, {"dst/old", "kept"}}, {"dst/src"}},
      {"without -T the tree goes inside", {"-R", "src", "dst"}, 0, "", false,
       {{"dst/src/f", "eff"}, {"dst/old", "kept"}}, {"dst/f"}},
      {"-T file onto a directory", {"-T", "a", "d"}, 1, onto_d, false, {}, {"d/a"}},
      {"-T file onto a directory named with a slash", {"-T", "a", "d/"}, 1,
       "dupo: cannot overwrite directory `d/' with non-directory\n", false, {}, {"d/a"}},
      {"-T file onto a link to a directory", {"-T", "a", "ln"}, 1,
       "dupo: cannot overwrite directory `ln' with non-directory\n", false, {}, {"d/a"}},
      {"-T with -t", {"-T", "-t", "d", "a"}, 1, both, true, {}, {"d/a"}},
      {"--target-directory with -T", {"--target-directory=d", "-T", "a"}, 1, both, true, {},
       {"d/a"}},
      {"-T with three operands", {"-T", "a", "b", "d"}, 1, "dupo: extra operand `d'\n", true,
       {{"b", "beta"}}, {"d/a", "d/b"}},
      {"-T with one operand", {"-T", "a"}, 1, "dupo: missing destination file\n", true, {}, {}},
      {"-T with --parents", {"-T", "--parents", "a", "d"}, 1,
       "dupo: cannot combine --parents and --no-target-directory (-T)\n", true, {}, {"d/a"}},
      {"-t without its directory", {"a", "-t"}, 1, "dupo: option requires an argument -- t\n",
       true, {}, {}},
      {"-t onto a file", {"-t", "b", "a"}, 1, "dupo: specified target, `b' is not a directory\n",
       true, {{"b", "beta"}}, {}},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string at = "row" + std::to_string(n++);
    lay_out(at, {{"d/", ""}, {"a", "alpha"}, {"b", "beta"}, {"src/f", "eff"}, {"dst/old", "kept"}});
    make_symlink("d", at + "/ln");

    run_request request;
    request.cwd = path(at);
    const run_result result = dupo(r.args, request);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err + (r.usage ? try_help : ""));
    EXPECT_EQ(result.out, "");
    for (const auto& [name, content] : r.files) EXPECT_EQ(read_file(at + "/" + name), content);
    for (const std::string& name : r.absent) EXPECT_FALSE(exists(at + "/" + name)) << name;
    if (r.usage) {
      EXPECT_EQ(entries(at), (std::vector<std::string>{"a", "b", "d", "dst", "ln", "src"}));
    }
  }
}

// --- --preserve[=LIST], --no-preserve=LIST -------------------------------------

enum kept_attribute : unsigned { kept_mode = 1, kept_owner = 2, kept_times = 4, kept_xattr = 8 };

// Each list keeps what its words name, and a later option overrides an
// earlier one for the words it names alone: the mode, the owner (as root,
// of a source given to another user), the times to the nanosecond and a
// user attribute show it.
TEST_F(dupo_options, preserve_lists_choose_what_each_copy_keeps) {
  write_file("s", "data", 0754);
  if (::lsetxattr(path("s").c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "the scratch file system keeps no user attributes: " << std::strerror(errno);
  const bool root = running_as_root();
  if (root) {
    ASSERT_EQ(::lchown(path("s").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  } else {
    std::printf("the owner is checked only as root, which can give the source away\n");
  }
  const struct timespec access{1000000000, 111111111};
  const struct timespec modification{1200000000, 222222222};

  constexpr unsigned every = kept_mode | kept_owner | kept_times | kept_xattr;
  struct row {
    std::vector<std::string> options;
    unsigned kept;
  };
  const row rows[] = {
      {{}, 0},
      {{"-p"}, every},
      {{"--preserve"}, every},
      {{"--preserve=mode"}, kept_mode},
      {{"--preserve=timestamps,xattr"}, kept_times | kept_xattr},
      {{"--pres=own"}, kept_owner},
      {{"--preserve=all"}, every},
      {{"--preserve=mode", "--preserve=timestamps"}, kept_mode | kept_times},
      {{"-a", "--no-preserve=ownership"}, kept_mode | kept_times | kept_xattr},
      {{"--no-preserve=ownership", "-a"}, every},
      {{"-p", "--no-preserve=mode,timestamps"}, kept_owner | kept_xattr},
      {{"--preserve=all", "--no-preserve=x"}, kept_mode | kept_owner | kept_times},
      {{"-a", "--no-preserve=all"}, 0},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(spelt(r.options));
    const std::string copy = "c" + std::to_string(n++);
    // Reading the source moves its access time on.
    set_times("s", access, modification);
    run_request request;
    request.umask = 077;
    const run_result result = copy_with(r.options, "s", copy, request);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const struct stat made = status_of(copy);
    EXPECT_EQ(made.st_mode & 07777, (r.kept & kept_mode) != 0 ? 0754u : 0700u);
    EXPECT_EQ(same_time(made.st_mtim, modification), (r.kept & kept_times) != 0);
    EXPECT_EQ(same_time(made.st_atim, access), (r.kept & kept_times) != 0);
    EXPECT_EQ(attribute(copy, "user.note"), (r.kept & kept_xattr) != 0 ? "kept" : "<none>");
    if (root) {
      EXPECT_EQ(made.st_uid, (r.kept & kept_owner) != 0 ? unprivileged_uid() : 0u);
    }
  }
}

// Hard links are kept where links are not followed unless a list says
// otherwise; a followed link to a directory stays a copy of its own.
TEST_F(dupo_options, preserve_links_chooses_whether_hard_links_are_kept) {
  make_dir("src/d");
  write_file("src/x", "data");
  ASSERT_EQ(::link(path("src/x").c_str(), path("src/y").c_str()), 0);
  make_symlink("d", "src/dl");
  struct row {
    std::vector<std::string> options;
    bool linked;
  };
  const row rows[] = {
      {{"-R"}, true},
      {{"-R", "--no-preserve=links"}, false},
      {{"-a", "--no-preserve=links"}, false},
      {{"--no-preserve=links", "-a"}, true},
      {{"-a", "--no-preserve=all"}, false},
      {{"-RL"}, false},
      {{"-RL", "--preserve=links"}, true},
      {{"-a", "-L"}, false},
      {{"-L", "--preserve=all", "-R"}, true},
  };
  int n = 0;
  for (const row& r : rows) {
    const std::string what = spelt(r.options);
    SCOPED_TRACE(what);
    const std::string copy = "c" + std::to_string(n++);
    const run_result result = copy_with(r.options, "src", copy);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(status_of(copy + "/x").st_ino == status_of(copy + "/y").st_ino, r.linked);
    EXPECT_EQ(read_file(copy + "/y"), "data");
    const bool followed = what.find('L') != std::string::npos;
    EXPECT_EQ(is_dir(copy + "/dl"), followed);
  }
}

TEST_F(dupo_options, a_bad_preserve_word_is_a_usage_error) {
  const std::string valid =
      "Valid arguments are:\n  - `mode'\n  - `ownership'\n  - `timestamps'\n  - `links'\n"
      "  - `xattr'\n  - `all'\n";
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"--preserve=bogus", "s", "copy"},
       "dupo: invalid argument `bogus' for `--preserve'\n" + valid},
      {{"--preserve=mode,times,acl", "s", "copy"},
       "dupo: invalid argument `acl' for `--preserve'\n" + valid},
      {{"-a", "--no-preserve=mode,", "s", "copy"},
       "dupo: ambiguous argument `' for `--no-preserve'\n" + valid},
      {{"--preserve=Mode", "s", "copy"},
       "dupo: invalid argument `Mode' for `--preserve'\n" + valid},
      {{"s", "copy", "--no-preserve"}, "dupo: option `--no-preserve' requires an argument\n"},
  };
  write_file("s", "data");
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    const run_result result = dupo(r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err + try_help);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(exists("copy"));
  }
}

}  // namespace
