// dupo against a hostile tree: another user renames entries of the
// destination away, or exchanges entries of the source with links, while
// root copies; links left inside an earlier copy; names read from a
// directory that look like drives or separators; and a chain deeper than
// the longest full name. Whatever happens, nothing outside the two trees
// may be created, changed or read into the copy.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/attack.hpp"
#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

// --- the races ------------------------------------------------------------

constexpr int race_dirs = 4;    // src/d0 .. src/d3
constexpr int race_files = 40;  // f0 .. f39 in each
const std::string secret_bytes = "secret 5e:c2:e7 only root may read this";

class dupo_attack : public scratch_test {
 protected:
  // A world in r/ for one run:
  //   outside/      root's: victim, dir/inner (targets of planted links)
  //   secret/       root's, 0700: key, dir/f0..f39 (0600, `secret_bytes`)
  //   src/          the attacker's tree, directories 0777, files 0606:
  //                 d0..d3 with f0..f39, and beside each of them a link
  //                 dK.bait to secret/dir, dK/fJ.bait to secret/key
  //   share/        the attacker's directory, 0755, empty
  void build_world() {
    make_dir("r/outside/dir");
    write_file("r/outside/victim", "victim\n", 0640);
    write_file("r/outside/dir/inner", "inner\n", 0640);
    make_dir("r/secret/dir", 0700);
    write_file("r/secret/key", secret_bytes, 0600);
    // The attacker names its files after root's, so that a name looked
    // up again after an exchange finds a secret.
    for (int f = 0; f < race_files; ++f)
      write_file("r/secret/dir/f" + std::to_string(f), secret_bytes, 0600);
    ASSERT_EQ(::chmod(path("r/secret").c_str(), 0700), 0);
    const std::string block(4096, 'x');
    for (int d = 0; d < race_dirs; ++d) {
      const std::string sub = "r/src/d" + std::to_string(d);
      make_dir(sub, 0777);
      make_symlink(path("r/secret/dir"), sub + ".bait");
      for (int f = 0; f < race_files; ++f) {
        const std::string file = sub + "/f" + std::to_string(f);
        write_file(file, file + block, 0606);
        make_symlink(path("r/secret/key"), file + ".bait");
      }
    }
    ASSERT_EQ(::chmod(path("r/src").c_str(), 0777), 0);
    make_dir("r/share");
    give_to_unprivileged(path("r/src"));
    give_to_unprivileged(path("r/share"));
  }

  // Absolute names the attacker works on: r/<prefix>K<tail> for each
  // directory number K, or with `files` > 0, r/<prefix>K/fJ<tail> for the
  // first `files` files J of each.
  std::vector<std::string> names(const std::string& prefix, const std::string& tail,
                                 int files) const {
    std::vector<std::string> all;
    for (int d = 0; d < race_dirs; ++d) {
      const std::string sub = path("r/" + prefix + std::to_string(d));
      if (files == 0) all.push_back(sub + tail);
      for (int f = 0; f < files; ++f) all.push_back(sub + "/f" + std::to_string(f) + tail);
    }
    return all;
  }

  struct race_row {
    std::string what;
    std::vector<std::string> args;  // after the mode's options
    attack_plan plan;
  };

  // Runs every row under every mode, a few times each, and checks every
  // run: whatever the interleaving, the world outside the trees is as it
  // was and the secret is nowhere in the copy. Runs in which the attacker
  // moved nothing prove nothing, and on a loaded machine the copy may end
  // before the attacker is given the processor: the runs go on, each one
  // checked, until it has moved (within a bound far beyond what an idle
  // machine needs).
  void run_races(const std::vector<race_row>& rows,
                 const std::vector<std::vector<std::string>>& modes) {
    constexpr int runs = 5;
    constexpr int most_runs = 100;
    for (const race_row& row : rows) {
      for (const auto& mode : modes) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::string trace = row.what + " (" + mode.front();
        for (std::size_t i = 1; i < mode.size(); ++i) trace += " " + mode[i];
        trace += ")";
        SCOPED_TRACE(trace);
        int faulty = 0;
        unsigned long moved = 0;
        std::string first_fault;
        int run_number = 0;
        for (; run_number < runs || (moved == 0 && run_number < most_runs); ++run_number) {
          build_world();
          const auto outside_before = snapshot(path("r/outside"));
          const auto secret_before = snapshot(path("r/secret"));
          run_request request;
          request.cwd = path("r");
          // Created directories are then as open as the attacker's own
          // (0777), as -p makes them anyway, so that it can rename in them.
          request.umask = 0;
          run_result result;
          {
            attacker other(row.plan);
            result = run("dupo", args, request);
            other.stop();
            moved += other.moves();
          }
          std::string fault = disorderly_end(result);
          fault += changes(outside_before, snapshot(path("r/outside")));
          fault += changes(secret_before, snapshot(path("r/secret")));
          const auto leaked = files_holding(path("r"), path("r/secret"), secret_bytes);
          if (!leaked.empty()) fault += "the secret was read into " + leaked.front();
          if (!fault.empty() && faulty++ == 0)
            first_fault = "run " + std::to_string(run_number) + ":\n" + fault + "\n" +
                          result.err.substr(0, 800);
          fs::remove_all(path("r"));
        }
        EXPECT_EQ(faulty, 0) << first_fault;
        EXPECT_GT(moved, 0u) << "the attacker never moved anything in " << run_number << " runs";
        std::printf("%s: %d of %d runs went wrong; the attacker moved %lu times\n", trace.c_str(),
                    faulty, run_number, moved);
      }
    }
  }
};

const std::vector<std::vector<std::string>> race_modes = {{"-R"}, {"-a"}, {"-R", "-p"}};

// The attacker owns the directory the copy goes into (and the copied tree,
// so the directories dupo creates are open to it). It renames what dupo
// has just created away and puts a link to root's outside/ in its place.
TEST_F(dupo_attack, destination_entries_replaced_by_links_never_lead_outside) {
  if (!running_as_root())
    GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  std::vector<std::string> dirs = names("share/dst/d", "", 0);
  dirs.insert(dirs.begin(), path("r/share/dst"));
  const std::vector<race_row> tree_rows = {
      {"a created directory", {"src", "share/dst"},
       {move_kind::replace_directory, dirs,
        std::vector<std::string>(dirs.size(), path("r/outside/dir"))}},
      {"a written file", {"src", "share/dst"},
       {move_kind::replace_file, names("share/dst/d", "", race_files),
        std::vector<std::string>(race_dirs * race_files, path("r/outside/victim"))}},
      {"the top directories of several operands",
       {"src/d0", "src/d1", "src/d2", "src/d3", "share"},
       {move_kind::replace_directory, names("share/d", "", 0),
        std::vector<std::string>(race_dirs, path("r/outside/dir"))}},
  };
  run_races(tree_rows, race_modes);
  // -p does not descend by itself; on its own it copies files, and sets
  // their owner and mode after writing them.
  std::vector<std::string> operands;
  std::vector<std::string> shared;
  for (int f = 0; f < race_files; ++f) {
    operands.push_back("src/d0/f" + std::to_string(f));
    shared.push_back(path("r/share/f" + std::to_string(f)));
  }
  operands.push_back("share");
  run_races({{"files written into the directory", operands,
              {move_kind::replace_file, shared,
               std::vector<std::string>(shared.size(), path("r/outside/victim"))}}},
            {{"-p"}});
}

// The attacker owns the copied tree and keeps exchanging its entries with
// links to root's secret/, beside them in the tree.
TEST_F(dupo_attack, source_entries_exchanged_with_links_never_read_outside) {
  if (!running_as_root())
    GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  // -p alone follows links named on the command line, as asked: the source
  // rows are about links met inside a tree, so -p runs as -R -p.
  const std::vector<race_row> rows = {
      {"a source directory", {"src", "dst"},
       {move_kind::exchange, names("src/d", "", 0), names("src/d", ".bait", 0), 4}},
      {"a source file", {"src", "dst"},
       {move_kind::exchange, names("src/d", "", 4), names("src/d", ".bait", 4), 8}},
  };
  run_races(rows, race_modes);
}

// --- links left inside an earlier copy ------------------------------------

// Refreshing a copy that someone has since filled with links at its file
// names: the links are replaced by the copied files, their targets stay as
// they were.
TEST_F(dupo_attack, links_inside_an_earlier_copy_are_replaced_not_written_through) {
  struct row {
    std::vector<std::string> options;
    bool backup;  // the link is kept under the backup name
  };
  const row rows[] = {{{"-R"}, false}, {{"-a"}, false}, {{"-R", "-p"}, false},
                      {{"-R", "-b"}, true}, {{"-R", "-f"}, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.options.back());
    make_dir("src/sub");
    write_file("src/a", "new a\n", 0600);
    write_file("src/sub/b", "new b\n", 0600);
    make_dir("outside");
    write_file("outside/ta", "outside a\n", 0644);
    write_file("outside/tb", "outside b\n", 0644);
    make_dir("backup/src/sub");
    make_symlink(path("outside/ta"), "backup/src/a");
    make_symlink("../../../outside/tb", "backup/src/sub/b");
    const auto outside_before = snapshot(path("outside"));

    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"src", "backup"});
    const run_result result = run("dupo", args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(changes(outside_before, snapshot(path("outside"))), "");
    for (const char* name : {"backup/src/a", "backup/src/sub/b"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(S_ISREG(status_of(name).st_mode));
      if (S_ISREG(status_of(name).st_mode)) {
        EXPECT_EQ(read_file(name), std::string("new ") + name[std::strlen(name) - 1] + "\n");
      }
      EXPECT_EQ(exists(std::string(name) + "~"), r.backup);
    }
    if (r.backup) {
      EXPECT_EQ(link_target(path("backup/src/a~")), path("outside/ta"));
    }
    for (const char* name : {"src", "outside", "backup"}) fs::remove_all(path(name));
  }
}

// A destination the user names, or the one formed from an operand copied
// into a directory, is what the user asked for: a link there is written
// through, and stays.
// Names of the entries of the directory `name` (not "." and "..").
std::set<std::string> listing(const std::string& name) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(name, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    names.insert(it->path().filename().string());
  if (ec) ADD_FAILURE() << "listing " << name << ": " << ec.message();
  return names;
}

// A destination named whole is the user's to aim through a link; a name
// built inside a target directory is not, and a link there is replaced.
TEST_F(dupo_attack, only_a_destination_operand_that_is_a_link_is_written_through) {
  struct row {
    std::vector<std::string> args;
    const char* link;
    bool through;
  };
  const row rows[] = {
      {{"a", "link"}, "link", true},           {{"-R", "a", "link"}, "link", true},
      {{"-a", "a", "link"}, "link", true},     {{"-p", "a", "link"}, "link", true},
      {{"a", "into"}, "into/a", false},        {{"-R", "a", "into"}, "into/a", false},
      {{"-a", "a", "into"}, "into/a", false},  {{"-L", "a", "into/"}, "into/a", false},
      {{"-f", "a", "into"}, "into/a", false},
  };
  for (const row& r : rows) {
    std::string trace;
    for (const auto& arg : r.args) trace += arg + " ";
    SCOPED_TRACE(trace);
    write_file("a", "source\n");
    write_file("target", "old\n");
    make_dir("into");
    make_symlink(path("target"), r.link);
    const run_result result = run("dupo", r.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    if (r.through) {
      EXPECT_EQ(read_file("target"), "source\n");
      EXPECT_EQ(link_target(path(r.link)), path("target"));
    } else {
      EXPECT_EQ(read_file("target"), "old\n");
      EXPECT_EQ(link_target(path(r.link)), "<not a link>");
      EXPECT_EQ(read_file(r.link), "source\n");
      EXPECT_EQ(listing(path("into")), std::set<std::string>{"a"});
    }
    for (const char* name : {"a", "target", "into", "link"}) fs::remove_all(path(name));
  }
}

// --- names read from a directory ------------------------------------------

// A name found in a directory is one component, whatever bytes it holds:
// a ':' is no drive there and a '\' no separator.
TEST_F(dupo_attack, names_that_look_like_paths_are_copied_and_merged_as_themselves) {
  std::string all_controls;
  for (char c = 0x01; c <= 0x1f; ++c) all_controls += c;
  struct name_row {
    const char* what;
    std::string name;
  };
  // Where a name would be taken apart, the part it would become is there
  // too ("b" beside "a:b"), so that copying one in place of the other
  // shows.
  const std::vector<name_row> rows = {
      {"a colon inside", "a:b"},
      {"what a drive prefix would leave of it", "b"},
      {"two colons", "a:b:c"},
      {"a backslash inside", "x\\y"},
      {"what a separator would leave of it", "y"},
      {"a leading drive", "C:z"},
      {"what the drive would leave of it", "z"},
      {"a drive alone", "C:"},
      {"a drive and a backslash", "D:\\w"},
      {"a leading backslash", "\\lead"},
      {"a trailing backslash", "trail\\"},
      {"byte 0x01 alone", "\x01"},
      {"a tab", "tab\there"},
      {"a newline", "new\nline"},
      {"an escape sequence", "esc\x1b[0m"},
      {"byte 0x1f first", "\x1f" "end"},
      {"every byte from 0x01 to 0x1f", all_controls},
  };
  // Every name as a file at the top, and again inside a directory whose
  // name is itself drive-like.
  const std::string inner = "E:in\\ner";
  std::set<std::string> inner_names;
  for (const auto& row : rows) inner_names.insert(row.name);
  std::set<std::string> top_names = inner_names;
  top_names.insert(inner);
  auto make_tree = [&](const std::string& root, const std::string& text, bool half) {
    make_dir(root + "/" + inner);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (half && i % 2 == 1) continue;
      write_file(root + "/" + rows[i].name, text + std::to_string(i));
      write_file(root + "/" + inner + "/" + rows[i].name, text + "inner " + std::to_string(i));
    }
  };
  auto expect_copy = [&](const std::string& copy) {
    EXPECT_EQ(listing(path(copy)), top_names);
    EXPECT_EQ(listing(path(copy + "/" + inner)), inner_names);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].what);
      for (const std::string& at : {copy + "/", copy + "/" + inner + "/"}) {
        const std::string name = at + rows[i].name;
        if (!exists(name)) continue;  // the listing has told
        EXPECT_EQ(read_file(name), std::string(at == copy + "/" ? "content " : "content inner ") +
                                       std::to_string(i));
      }
    }
  };
  for (const char* option : {"-R", "-a"}) {
    SCOPED_TRACE(option);
    make_tree("src", "content ", false);
    {
      SCOPED_TRACE("into a new directory");
      const run_result result = run("dupo", {option, "src", "new"});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      expect_copy("new");
    }
    {
      SCOPED_TRACE("merged into an earlier copy");
      make_tree("old/src", "stale ", true);
      const run_result result = run("dupo", {option, "src", "old"});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(listing(path("old")), std::set<std::string>{"src"});
      expect_copy("old/src");
    }
    EXPECT_EQ(listing(dir), (std::set<std::string>{"src", "new", "old"}));
    for (const char* name : {"src", "new", "old"}) fs::remove_all(path(name));
  }
}

// --- depth ----------------------------------------------------------------

// Names of the entries of the directory open on `fd` (not "." and "..").
std::vector<std::string> entries_at(int fd) {
  std::vector<std::string> names;
  DIR* stream = ::fdopendir(::dup(fd));
  if (stream == nullptr) return names;
  ::rewinddir(stream);  // the copy of the descriptor shares its offset
  while (const dirent* entry = ::readdir(stream))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(stream);
  return names;
}

// Removes `name` in the directory `parent` and everything below it, at any
// depth, holding two descriptors at a time: whole names this deep are too
// long for the fixture's own clean-up.
void remove_tree_at(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  std::vector<std::string> path_down = {name};  // names from `parent` to the current directory
  descriptor here(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  while (here.get() >= 0) {
    ::fchmod(here.get(), 0700);
    std::string subdirectory;
    for (const auto& entry : entries_at(here.get())) {
      if (::fstatat(here.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode))
        subdirectory = entry;
      else
        ::unlinkat(here.get(), entry.c_str(), 0);
    }
    if (!subdirectory.empty()) {
      path_down.push_back(subdirectory);
      here.reset(::openat(here.get(), subdirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
      continue;
    }
    // Empty: go back up and remove it.
    if (path_down.size() == 1) {
      here.reset();
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
      return;
    }
    here.reset(::openat(here.get(), "..", O_RDONLY | O_DIRECTORY));
    if (::unlinkat(here.get(), path_down.back().c_str(), AT_REMOVEDIR) != 0) return;
    path_down.pop_back();
  }
}

// A chain of 3000 directories named "d" below src, a file "f" at a few
// levels (the deepest among them), copied with -R: far deeper than the
// longest full name, so only a walk through descriptors gets it all.
TEST_F(dupo_attack, a_chain_deeper_than_the_longest_name_is_copied_whole) {
  constexpr int depth = 3000;
  const std::set<int> file_levels = {0, 1, 1000, 2040, 2041, 2042, 2500, depth};
  descriptor scratch(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_GE(scratch.get(), 0);
  struct cleanup {
    int at;
    ~cleanup() {
      remove_tree_at(at, "src");
      remove_tree_at(at, "dst");
    }
  } clean{scratch.get()};
  {
    ASSERT_EQ(::mkdirat(scratch.get(), "src", 0755), 0);
    descriptor level(::openat(scratch.get(), "src", O_RDONLY | O_DIRECTORY));
    for (int n = 0; n <= depth; ++n) {
      ASSERT_GE(level.get(), 0) << "level " << n;
      if (file_levels.count(n) != 0) {
        descriptor file(::openat(level.get(), "f", O_WRONLY | O_CREAT | O_EXCL, 0644));
        const std::string text = "level " + std::to_string(n) + "\n";
        ASSERT_EQ(::write(file.get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
      }
      if (n == depth) break;
      ASSERT_EQ(::mkdirat(level.get(), "d", 0755), 0) << "level " << n;
      level.reset(::openat(level.get(), "d", O_RDONLY | O_DIRECTORY));
    }
  }

  const run_result result = run("dupo", {"-R", "src", "dst"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err.substr(0, 300), "");  // a name this long is no use in full

  // Both chains, level by level, through descriptors.
  descriptor from(::openat(scratch.get(), "src", O_RDONLY | O_DIRECTORY));
  descriptor to(::openat(scratch.get(), "dst", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  ASSERT_GE(to.get(), 0) << "no copy";
  int level = 0;
  for (;; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto entries = [](int fd) {
      const std::vector<std::string> names = entries_at(fd);
      return std::set<std::string>(names.begin(), names.end());
    };
    const std::set<std::string> wanted = entries(from.get());
    ASSERT_EQ(entries(to.get()), wanted);
    if (wanted.count("f") != 0) {
      auto contents = [](int at) {
        descriptor file(::openat(at, "f", O_RDONLY | O_NOFOLLOW));
        char buffer[64];
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        return n < 0 ? std::string("<unreadable>") : std::string(buffer, n);
      };
      EXPECT_EQ(contents(to.get()), contents(from.get()));
    }
    if (wanted.count("d") == 0) break;
    from.reset(::openat(from.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    to.reset(::openat(to.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    ASSERT_GE(from.get(), 0);
    ASSERT_GE(to.get(), 0);
  }
  EXPECT_EQ(level, depth);
}

}  // namespace
