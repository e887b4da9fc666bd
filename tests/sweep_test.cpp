// Fault sweeps over whole runs: for each representative command, a clean
// counting run learns how many times the program calls each wrapped library
// function (through the injector) and each system call on its fixture
// (through strace); then one run per call fails exactly that call, once and
// from then on, and one run per allocation fails that allocation. Every run
// must end in status 0 or 1 without a signal or a sanitizer report, explain
// a failure in the tool's own format, and lose nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/acl_value.hpp"
#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

enum class fixture_kind {
  file,
  symbolic_link,
  sparse,
  holes,
  backup,
  overwrite,
  replace,
  tree,
  linked_tree,
  present_tree,
  parents,
  parents_present,
  removal,
  nested
};

struct sweep_command {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
  fixture_kind kind;
  std::string input;  // replies on standard input
  // Beginnings of diagnostics that do not make the run fail.
  std::vector<std::string> warnings = {};
  // Run as the unprivileged user, on sources it can read but does not own.
  bool unprivileged = false;
};

const std::string yes_to_everything = [] {
  std::string replies;
  for (int i = 0; i < 40; ++i) replies += "y\n";
  return replies;
}();

// The names are longer than a string keeps inline, so that building the
// names of the entries allocates, as with real trees.
const sweep_command commands[] = {
    {"dupo_file", "dupo", {"source-file-name", "destination-name"}, fixture_kind::file, ""},
    {"dupo_backup", "dupo", {"-b", "source-file-name", "destination-name"}, fixture_kind::backup,
     ""},
    // A present destination written in place, and one moved aside first.
    {"dupo_overwrite", "dupo", {"source-file-name", "destination-name"}, fixture_kind::overwrite,
     ""},
    {"dupo_remove_destination", "dupo",
     {"--remove-destination", "source-file-name", "destination-name"}, fixture_kind::replace, ""},
    {"dupo_archive_tree", "dupo", {"-a", "source-tree", "copy-of-the-tree"}, fixture_kind::tree,
     ""},
    {"dupo_symbolic_link", "dupo", {"-s", "source-file-name", "destination-name"},
     fixture_kind::symbolic_link, ""},
    {"dupo_hard_links", "dupo", {"-a", "-l", "source-tree", "copy-of-the-tree"},
     fixture_kind::linked_tree, ""},
    // Part of the copy is there already and is left as it is.
    {"dupo_no_clobber", "dupo", {"-a", "-n", "-T", "source-tree", "copy-of-the-tree"},
     fixture_kind::present_tree, ""},
    {"dupo_sparse_always", "dupo", {"--sparse=always", "source-file-name", "destination-name"},
     fixture_kind::sparse, ""},
    // A source with holes, copied region by region.
    {"dupo_holes", "dupo", {"source-file-name", "destination-name"}, fixture_kind::holes, ""},
    {"dupo_parents", "dupo", {"--parents", "-p", "source-tree/a/f", "copy-of-the-tree"},
     fixture_kind::parents, ""},
    // The first directory is there already and gets the source's attributes.
    {"dupo_parents_present", "dupo", {"--parents", "-p", "source-tree/a/f", "copy-of-the-tree"},
     fixture_kind::parents_present, ""},
    // Ownership cannot be given away: that failure is ignored.
    {"dupo_archive_unprivileged", "dupo", {"-a", "source-tree", "copy-of-the-tree"},
     fixture_kind::tree, "", {}, true},
    {"erado_tree", "erado", {"-r", "tree-to-remove"}, fixture_kind::removal, ""},
    {"erado_interactive", "erado", {"-ri", "tree-to-remove"}, fixture_kind::removal,
     yes_to_everything},
    // One question first, and the device of every directory compared.
    {"erado_ask_once", "erado", {"-rI", "--one-file-system", "tree-to-remove"},
     fixture_kind::removal, yes_to_everything},
    {"nidus_parents_mode", "nidus", {"-p", "-m", "0700", "parent-dir/child-dir/c"},
     fixture_kind::nested, ""},
};

// Under AddressSanitizer operator new does not go through malloc, and the
// few allocations the injector still sees may all be ones the run can do
// without.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Test names show the command, not its bytes.
void PrintTo(const sweep_command& command, std::ostream* out) { *out << command.name; }

// Larger than one 4096-byte buffer, so the copy takes several reads and
// writes.
const std::string big_content = [] {
  std::string text;
  for (int i = 0; text.size() < 9000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}();

// Runs of zeros, the last one at the end, that --sparse=always turns into
// holes, between data that must land at the right offsets.
const std::string zero_runs_content = [] {
  std::string text = big_content.substr(0, 5000);
  text += std::string(20000, '\0');
  text += big_content.substr(0, 3000);
  text += std::string(9000, '\0');
  return text;
}();

// The runs of data of the holes fixture, at their offsets; the rest of its
// length is hole, a last one too.
constexpr off_t holes_length = 300000;
const std::vector<std::pair<off_t, std::string>> holes_data = {
    {0, big_content.substr(0, 5000)}, {100000, big_content.substr(0, 9000)}};

const std::string holes_content = [] {
  std::string text(holes_length, '\0');
  for (const auto& [offset, bytes] : holes_data)
    text.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  return text;
}();

// The error number a failing call gets, library function or system call:
// one its real failures would give.
std::string errno_for(const std::string& call) {
  for (const char* name : {"write", "mkdir", "mkdirat", "link", "linkat", "symlink", "symlinkat",
                           "mknod", "mknodat", "mkfifo", "ftruncate", "fsync"}) {
    if (call == name) return "ENOSPC";
  }
  for (const char* name :
       {"open", "openat", "opendir", "chdir", "access", "euidaccess", "faccessat", "faccessat2",
        "unlink", "unlinkat", "rmdir", "rename", "renameat2"}) {
    if (call == name) return "EACCES";
  }
  return "EIO";
}

// One traced system call: its name and whether it touches the fixture (a
// name relative to the working directory, a name or a descriptor inside
// `dir`), as opposed to what the loader and the runtimes do on their own.
struct traced_call {
  std::string name;
  bool on_fixture = false;
};

// Reads a trace written by strace -f -y: "PID name(args) = result".
std::vector<traced_call> read_trace(const std::string& file, const std::string& dir) {
  std::vector<traced_call> calls;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The process number is padded to a width of five.
    std::size_t name_at = line.find_first_not_of(' ', line.find(' '));
    std::size_t open = line.find('(');
    if (name_at == std::string::npos || open == std::string::npos || open < name_at) continue;
    traced_call call;
    call.name = line.substr(name_at, open - name_at);
    if (call.name.empty() || call.name.find_first_of(" <>+-") != std::string::npos) continue;
    std::string args = line.substr(open + 1);
    if (std::size_t result = args.rfind(") = "); result != std::string::npos) args.resize(result);
    // The working directory's decoration says nothing about the name.
    for (std::size_t at; (at = args.find("AT_FDCWD<")) != std::string::npos;)
      args.erase(at + 8, args.find('>', at) - at - 7);
    // Calls whose strings are data, not names.
    const bool data_call = ((call.name.find("read") != std::string::npos ||
                             call.name.find("write") != std::string::npos) &&
                            !call.name.starts_with("readlink")) ||
                           call.name == "getdents64";
    std::size_t quote = args.find('"');
    const bool relative_name = !data_call && quote != std::string::npos &&
                               quote + 1 < args.size() && args[quote + 1] != '/' &&
                               args[quote + 1] != '"';
    call.on_fixture = relative_name || args.find("<" + dir) != std::string::npos ||
                      (!data_call && args.find("\"" + dir) != std::string::npos);
    calls.push_back(call);
  }
  return calls;
}

bool is_allocation(const std::string& call) {
  return call == "malloc" || call == "calloc" || call == "realloc";
}

std::map<std::string, long> read_counts(const std::string& file) {
  std::map<std::string, long> counts;
  std::ifstream in(file);
  std::string call;
  long count = 0;
  while (in >> call >> count) counts[call] = count;
  return counts;
}

// Standard error of a run, split at the tool's prefix: questions (ending
// in "? ") and diagnostic lines. `well_formed` is false when anything else
// is there.
struct error_text {
  std::vector<std::string> diagnostics;
  int questions = 0;
  bool well_formed = true;
};

error_text parse_errors(const std::string& err, const std::string& tool) {
  error_text parsed;
  const std::string prefix = tool + ": ";
  std::size_t at = 0;
  while (at < err.size()) {
    if (err.compare(at, prefix.size(), prefix) != 0) {
      parsed.well_formed = false;
      return parsed;
    }
    std::size_t next = err.find(prefix, at + prefix.size());
    std::size_t newline = err.find('\n', at);
    std::size_t question = err.find("? ", at);
    if (question != std::string::npos && question < newline &&
        (next == std::string::npos || question < next)) {
      ++parsed.questions;
      at = question + 2;
      continue;
    }
    if (newline == std::string::npos) {
      parsed.well_formed = false;
      return parsed;
    }
    parsed.diagnostics.push_back(err.substr(at, newline + 1 - at));
    at = newline + 1;
  }
  return parsed;
}

// The run's last words are "memory exhausted": after the tool's prefix, or
// after an empty one before the tool has named itself; erado's directory
// stacks say it with no prefix at all.
bool ends_as_memory_exhausted(const std::string& err, const std::string& tool) {
  const std::string words = "memory exhausted\n";
  if (!err.ends_with(words)) return false;
  const std::string before = err.substr(0, err.size() - words.size());
  if (before.ends_with(tool + ": ") || before == ": ") return true;
  return tool == "erado" && (before.empty() || before.ends_with("\n") || before.ends_with("? "));
}

bool has_sanitizer_report(const std::string& err) {
  for (const char* mark :
       {"AddressSanitizer", "UndefinedBehaviorSanitizer", "LeakSanitizer", "runtime error:"}) {
    if (err.find(mark) != std::string::npos) return true;
  }
  return false;
}

class sweep_test : public scratch_test, public ::testing::WithParamInterface<sweep_command> {
 protected:
  // Everything under `relative` (links not followed): per name its type,
  // content or target and permission bits, and for a file with several
  // links the first name (in name order) that shares its inode.
  std::map<std::string, std::string> snapshot(const std::string& relative) const {
    std::map<std::string, std::string> seen;
    const std::string root = path(relative);
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return {{"", "absent"}};
    std::vector<std::string> names = {""};
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) {
      for (auto it = fs::recursive_directory_iterator(root, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        names.push_back(it->path().lexically_relative(root).string());
    }
    std::map<std::pair<dev_t, ino_t>, std::string> first_names;
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      const std::string full = name.empty() ? root : root + "/" + name;
      if (::lstat(full.c_str(), &st) != 0) {
        seen[name] = "vanished";
        continue;
      }
      std::ostringstream description;
      description << std::oct << (st.st_mode & 07777) << ' ';
      if (S_ISREG(st.st_mode)) {
        description << "file " << read_file(full);
        if (st.st_nlink > 1) {
          auto [it, fresh] = first_names.try_emplace({st.st_dev, st.st_ino}, name);
          if (!fresh) description << " linked to " << it->second;
        }
      } else if (S_ISLNK(st.st_mode)) {
        description.str("");
        description << "link " << fs::read_symlink(full, ec).string();
      } else if (S_ISDIR(st.st_mode)) {
        description << "directory";
      } else {
        description << "other";
      }
      seen[name] = description.str();
    }
    return seen;
  }

  void set_up(fixture_kind kind) {
    switch (kind) {
      case fixture_kind::file:
      case fixture_kind::symbolic_link:
        write_file("source-file-name", big_content);
        break;
      case fixture_kind::sparse:
        write_file("source-file-name", zero_runs_content);
        break;
      case fixture_kind::holes: {
        const int fd = ::open(path("source-file-name").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (const auto& [offset, bytes] : holes_data)
          ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
                    static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(::ftruncate(fd, holes_length), 0);
        ::close(fd);
        break;
      }
      case fixture_kind::backup:
      case fixture_kind::overwrite:
      case fixture_kind::replace:
        write_file("source-file-name", big_content);
        write_file("destination-name", "old content");
        break;
      case fixture_kind::tree:
      case fixture_kind::linked_tree:
      case fixture_kind::present_tree:
        make_dir("source-tree/sub", 0750);
        write_file("source-tree/f", big_content, 0640);
        write_file("source-tree/sub/g", "g", 0600);
        ASSERT_EQ(
            ::link(path("source-tree/f").c_str(), path("source-tree/sub/hard").c_str()), 0);
        make_symlink("../f", "source-tree/sub/to_f");
        make_symlink("nowhere", "source-tree/dangling");
        ASSERT_EQ(::mkfifo(path("source-tree/pipe").c_str(), 0640), 0) << std::strerror(errno);
        // Attributes and an ACL for -a to keep, so that their calls are swept
        // too; a file system without them leaves them out.
        ::setxattr(path("source-tree/f").c_str(), "user.note", "kept", 4, 0);
        ::setxattr(path("source-tree/sub").c_str(), access_acl,
                   directory_shared_with(4242).data(), directory_shared_with(4242).size(), 0);
        if (kind == fixture_kind::present_tree) {
          make_dir("copy-of-the-tree/sub", 0750);
          write_file("copy-of-the-tree/f", "old content", 0640);
        }
        break;
      case fixture_kind::parents:
      case fixture_kind::parents_present:
        make_dir("source-tree/a", 0700);
        write_file("source-tree/a/f", big_content, 0640);
        make_dir("copy-of-the-tree");
        if (kind == fixture_kind::parents_present) make_dir("copy-of-the-tree/source-tree", 0751);
        break;
      case fixture_kind::removal:
        make_dir("tree-to-remove/sub");
        write_file("tree-to-remove/f", "f");
        write_file("tree-to-remove/sub/g", "g");
        make_dir("outside");
        write_file("outside/keep", "keep");
        write_file("sibling", "sibling");
        make_symlink(path("outside"), "tree-to-remove/to_outside");
        make_symlink("../../outside/keep", "tree-to-remove/sub/to_keep");
        break;
      case fixture_kind::nested:
        make_dir("parent-dir");
        write_file("parent-dir/keep", "keep");
        break;
    }
    if (kind == fixture_kind::tree || kind == fixture_kind::linked_tree ||
        kind == fixture_kind::present_tree || kind == fixture_kind::parents || kind == fixture_kind::parents_present)
      source_before_ = snapshot("source-tree");
    if (kind == fixture_kind::removal) outside_before_ = snapshot("outside");
  }

  // A failed copy leaves nothing at `name` that looks finished: it is
  // absent, whole (`content`), what it was before (`old`), or dated at the
  // epoch, so that a later -u run copies it again.
  void expect_nothing_cut_off(const std::string& name, const std::string& content,
                              const std::string& old = "") const {
    struct stat st {};
    if (::lstat(path(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string now = read_file(name);
    const bool epoch = st.st_mtim.tv_sec == 0 && st.st_mtim.tv_nsec == 0;
    EXPECT_TRUE(now == content || (!old.empty() && now == old) || epoch)
        << name << " is cut off at " << now.size() << " bytes and looks finished";
  }

  // The same for every file of a copied tree against its source.
  void expect_no_copy_cut_off(const std::string& copy, const std::string& source) const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path(copy), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().lexically_relative(path(copy)).string();
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && exists(source + "/" + name))
        expect_nothing_cut_off(copy + "/" + name, read_file(source + "/" + name));
    }
  }

  // What must hold after every run, `completed` when it ended with status
  // 0: the sources as they were, nothing of the destination's old content
  // or of what lies outside lost, no copy cut off that looks finished, and
  // a finished copy where the run says it finished.
  void check(fixture_kind kind, bool completed) {
    check_sources_kept(kind);
    check_nothing_lost(kind, completed);
    check_nothing_cut_off(kind);
    if (completed) check_finished(kind);
  }

  // The sources are read, never changed.
  void check_sources_kept(fixture_kind kind) {
    switch (kind) {
      case fixture_kind::file:
      case fixture_kind::symbolic_link:
      case fixture_kind::overwrite:
      case fixture_kind::replace:
      case fixture_kind::backup:
        EXPECT_EQ(read_file("source-file-name"), big_content);
        break;
      case fixture_kind::sparse:
        EXPECT_EQ(read_file("source-file-name"), zero_runs_content);
        break;
      case fixture_kind::holes:
        EXPECT_TRUE(read_file("source-file-name") == holes_content);
        break;
      case fixture_kind::tree:
      case fixture_kind::linked_tree:
      case fixture_kind::present_tree:
      case fixture_kind::parents:
      case fixture_kind::parents_present:
        EXPECT_EQ(snapshot("source-tree"), source_before_);
        break;
      case fixture_kind::removal:
      case fixture_kind::nested:
        break;
    }
  }

  // Whatever the run's end, what was there before and is not the run's to
  // replace is still there, under its name or one the run said it left it
  // under.
  void check_nothing_lost(fixture_kind kind, bool completed) {
    switch (kind) {
      case fixture_kind::overwrite:
        // Written in place: a failure leaves what was written so far,
        // dated at the epoch.
        EXPECT_EQ(entries("."), (std::vector<std::string>{"destination-name", "source-file-name"}));
        break;
      case fixture_kind::replace:
        check_replaced_content_kept(completed);
        break;
      case fixture_kind::backup: {
        const bool kept_in_place =
            exists("destination-name") && read_file("destination-name") == "old content";
        EXPECT_TRUE(kept_in_place || kept_as_backup()) << "the replaced content is lost";
        break;
      }
      case fixture_kind::present_tree:
        // The present file is never touched.
        EXPECT_EQ(read_file("copy-of-the-tree/f"), "old content");
        break;
      case fixture_kind::parents_present: {
        // Left as it was, or given the source's mode under -p.
        const mode_t present = mode_of("copy-of-the-tree/source-tree");
        EXPECT_TRUE(present == 0751u || present == mode_of("source-tree")) << present;
        break;
      }
      case fixture_kind::removal:
        EXPECT_EQ(snapshot("outside"), outside_before_);
        EXPECT_EQ(read_file("sibling"), "sibling");
        break;
      case fixture_kind::nested:
        EXPECT_EQ(read_file("parent-dir/keep"), "keep");
        break;
      default:
        break;
    }
  }

  // The old content stays at its name or, when putting it back or
  // removing it failed (and was reported), under the name it was moved
  // aside to; nothing else is left. A finished run may have replaced it.
  void check_replaced_content_kept(bool completed) {
    bool old_kept = false;
    for (const std::string& name : entries(".")) {
      if (name == "source-file-name") continue;
      if (read_file(name) == "old content") old_kept = true;
      EXPECT_TRUE(name == "destination-name" || name.rfind(".dupo-aside.", 0) == 0) << name;
    }
    if (!completed) {
      EXPECT_TRUE(old_kept) << "the replaced content is lost";
    }
  }

  bool kept_as_backup() const {
    return exists("destination-name~") && read_file("destination-name~") == "old content";
  }

  // No file a run made or wrote into looks finished unless it is.
  void check_nothing_cut_off(fixture_kind kind) const {
    switch (kind) {
      case fixture_kind::file:
        expect_nothing_cut_off("destination-name", big_content);
        break;
      case fixture_kind::sparse:
        expect_nothing_cut_off("destination-name", zero_runs_content);
        break;
      case fixture_kind::holes:
        expect_nothing_cut_off("destination-name", holes_content);
        break;
      case fixture_kind::overwrite:
      case fixture_kind::replace:
      case fixture_kind::backup:
        expect_nothing_cut_off("destination-name", big_content, "old content");
        break;
      case fixture_kind::tree:
        expect_no_copy_cut_off("copy-of-the-tree", "source-tree");
        break;
      case fixture_kind::present_tree:
        // The source's other name for the present file is linked to it or
        // copied whole, if it is there at all.
        expect_nothing_cut_off("copy-of-the-tree/sub/hard", big_content, "old content");
        expect_nothing_cut_off("copy-of-the-tree/sub/g", "g");
        break;
      case fixture_kind::parents:
      case fixture_kind::parents_present:
        expect_nothing_cut_off("copy-of-the-tree/source-tree/a/f", big_content);
        break;
      default:
        break;
    }
  }

  // What a run that ended with status 0 made.
  void check_finished(fixture_kind kind) {
    switch (kind) {
      case fixture_kind::file:
      case fixture_kind::overwrite:
      case fixture_kind::replace:
        EXPECT_EQ(read_file("destination-name"), big_content);
        break;
      case fixture_kind::backup:
        EXPECT_EQ(read_file("destination-name"), big_content);
        EXPECT_TRUE(kept_as_backup());
        break;
      case fixture_kind::symbolic_link:
        EXPECT_EQ(link_contents("destination-name"), "source-file-name");
        break;
      case fixture_kind::sparse:
        EXPECT_EQ(read_file("destination-name"), zero_runs_content);
        break;
      case fixture_kind::holes:
        EXPECT_TRUE(read_file("destination-name") == holes_content);
        break;
      case fixture_kind::tree:
        check_tree_copied();
        break;
      case fixture_kind::linked_tree:
        check_tree_linked();
        break;
      case fixture_kind::present_tree:
        check_present_tree_completed();
        break;
      case fixture_kind::parents_present:
        // The first directory, there already, gets the source's mode.
        EXPECT_EQ(mode_of("copy-of-the-tree/source-tree"), mode_of("source-tree"));
        [[fallthrough]];
      case fixture_kind::parents:
        EXPECT_EQ(read_file("copy-of-the-tree/source-tree/a/f"), big_content);
        EXPECT_EQ(mode_of("copy-of-the-tree/source-tree/a/f"), 0640u);
        EXPECT_EQ(mode_of("copy-of-the-tree/source-tree/a"), 0700u);
        break;
      case fixture_kind::removal:
        EXPECT_FALSE(exists("tree-to-remove"));
        break;
      case fixture_kind::nested:
        EXPECT_TRUE(fs::is_directory(path("parent-dir/child-dir/c")));
        EXPECT_EQ(mode_of("parent-dir/child-dir/c"), 0700u);
        break;
    }
  }

  void check_tree_copied() {
    EXPECT_EQ(snapshot("copy-of-the-tree"), source_before_);
    // The copy could not be given to root; that was ignored.
    struct stat st {};
    if (unprivileged_run_ && ::lstat(path("copy-of-the-tree/f").c_str(), &st) == 0) {
      EXPECT_EQ(st.st_uid, unprivileged_uid());
    }
  }

  // Every entry but a directory is the source's own inode, so the
  // snapshots match with the links counted inside each tree alone.
  void check_tree_linked() {
    EXPECT_EQ(snapshot("copy-of-the-tree"), source_before_);
    for (const char* name : {"f", "sub/g", "sub/to_f", "pipe"}) {
      SCOPED_TRACE(name);
      const std::string copy = std::string("copy-of-the-tree/") + name;
      EXPECT_EQ(status_of(copy).st_ino, status_of(std::string("source-tree/") + name).st_ino);
    }
  }

  // All but the present file and the source's other name for it is copied.
  void check_present_tree_completed() {
    std::map<std::string, std::string> copy = snapshot("copy-of-the-tree");
    std::map<std::string, std::string> source = source_before_;
    for (const char* left : {"f", "sub/hard"}) {
      copy.erase(left);
      source.erase(left);
    }
    EXPECT_EQ(copy, source);
  }

  // Empties the scratch directory, opening up anything a run left shut.
  void clear() {
    for (const std::string& name : entries_of(dir)) remove_tree(path(name));
  }

  // A fresh fixture for `command`. For an unprivileged run the scratch
  // directory goes to that user, and the sources (still root's) are opened
  // for reading.
  void prepare(const sweep_command& command) {
    clear();
    set_up(command.kind);
    unprivileged_run_ = command.unprivileged && running_as_root();
    if (!unprivileged_run_) return;
    ASSERT_EQ(::chown(dir.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path("source-tree"), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_symlink()) continue;
      const mode_t readable = it->is_directory() ? 0055 : 0044;
      ::chmod(it->path().c_str(), mode_of(it->path().string()) | readable);
    }
    ::chmod(path("source-tree").c_str(), 0755);
    source_before_ = snapshot("source-tree");
  }

  run_result run_command(const sweep_command& command, run_request request) {
    request.input = command.input;
    request.unprivileged = command.unprivileged;
    request.timeout_seconds = 30;
    return run(command.tool, command.args, request);
  }

  // The clean run: it must succeed, and it tells how often each call is made.
  std::map<std::string, long> count_calls(const sweep_command& command) {
    prepare(command);
    run_request request;
    request.fault_count_file = dir + "/../" + fs::path(dir).filename().string() + ".counts";
    run_result result = run_command(command, request);
    EXPECT_EQ(result.status, 0) << result.err;
    error_text errors = parse_errors(result.err, command.tool);
    EXPECT_TRUE(errors.well_formed) << result.err;
    EXPECT_TRUE(errors.diagnostics.empty()) << result.err;
    check(command.kind, true);
    std::map<std::string, long> counts = read_counts(request.fault_count_file);
    fs::remove(request.fault_count_file);
    EXPECT_FALSE(counts.empty()) << "the counting run reported no calls";
    return counts;
  }

  // The clean run under the tracer: for each system call name, the numbers
  // (counting from 1 among the calls of that name) of those on the fixture.
  std::map<std::string, std::vector<long>> trace_system_calls(const sweep_command& command) {
    prepare(command);
    const std::string trace = dir + "/../" + fs::path(dir).filename().string() + ".trace";
    run_request request;
    request.input = command.input;
    request.unprivileged = command.unprivileged;
    std::vector<std::string> args = {"-f", "-y", "-qq", "-o", trace, "-e", "trace=%file,%desc",
                                     "--", program_path(command.tool)};
    args.insert(args.end(), command.args.begin(), command.args.end());
    run_result result = run("/usr/bin/strace", args, request);
    EXPECT_EQ(result.status, 0) << result.err;
    check(command.kind, true);
    std::map<std::string, long> seen;
    std::map<std::string, std::vector<long>> wanted;
    for (const traced_call& call : read_trace(trace, dir)) {
      const long number = ++seen[call.name];
      if (call.on_fixture) wanted[call.name].push_back(number);
    }
    fs::remove(trace);
    EXPECT_FALSE(wanted.empty()) << "the trace shows no call on the fixture";
    return wanted;
  }

  // One run with `fault`, a library fault unless `request` brings its own.
  // Answers whether it ended with status 0.
  bool run_with_fault(const sweep_command& command, const std::string& fault,
                      run_request request = {}) {
    SCOPED_TRACE(fault);
    prepare(command);
    if (request.faults.empty()) request.library_faults = {fault};
    run_result result = run_command(command, request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_FALSE(has_sanitizer_report(result.err)) << result.err;
    EXPECT_TRUE(result.status == 0 || result.status == 1) << "status " << result.status << "\n"
                                                          << result.err;
    error_text errors = parse_errors(result.err, command.tool);
    if (fault.starts_with("malloc:") || fault.starts_with("calloc:") ||
        fault.starts_with("realloc:")) {
      // A library routine that ran out may also answer ENOMEM for the tool
      // to report like any other failure.
      const bool reported =
          errors.well_formed && result.err.find("Cannot allocate memory\n") != std::string::npos;
      if (result.status == 1) {
        EXPECT_TRUE(ends_as_memory_exhausted(result.err, command.tool) || reported) << result.err;
      }
    } else {
      EXPECT_TRUE(errors.well_formed) << result.err;
      if (result.status == 1) {
        EXPECT_FALSE(errors.diagnostics.empty()) << "a failure without a diagnostic";
      }
    }
    if (result.status == 0) {
      for (const auto& line : errors.diagnostics) {
        bool warning = false;
        for (const auto& start : command.warnings) warning = warning || line.starts_with(start);
        EXPECT_TRUE(warning) << "a diagnostic with status 0: " << line;
      }
    }
    check(command.kind, result.status == 0);
    return result.status == 0;
  }

  // Fails each call that `wanted` selects, once and then from then on, with
  // the error number `errno_of` gives. Answers the number of runs; unless
  // `may_all_succeed`, some of them must have failed, or the faults never
  // reached the program.
  long sweep(const sweep_command& command, bool (*wanted)(const std::string& call),
             std::string (*errno_of)(const std::string& call), bool may_all_succeed = false) {
    long runs = 0;
    long failed = 0;
    for (const auto& [call, count] : count_calls(command)) {
      if (!wanted(call)) continue;
      for (long k = 1; k <= count; ++k) {
        for (const char* from_then_on : {"", "+"}) {
          if (!run_with_fault(command, call + ":" + errno_of(call) + ":when=" + std::to_string(k) +
                                           from_then_on))
            ++failed;
          ++runs;
          if (HasFailure()) return runs;
        }
      }
    }
    if (!may_all_succeed) {
      EXPECT_GT(failed, 0);
    }
    return runs;
  }

  bool unprivileged_run_ = false;
  std::map<std::string, std::string> source_before_;
  std::map<std::string, std::string> outside_before_;
};

// Every call the command makes fails once, then from then on. A failure
// may be ignored only where it costs nothing the checks can see.
TEST_P(sweep_test, every_failing_call_is_reported_with_nothing_lost) {
  const sweep_command& command = GetParam();
  const long runs = sweep(
      command, [](const std::string& call) { return !is_allocation(call); }, errno_for);
  EXPECT_GT(runs, 0);
  RecordProperty("failed_call_runs", static_cast<int>(runs));
  std::printf("%s: %ld runs with a failing call\n", command.name, runs);
}

// An interrupted read or write is made again: the run succeeds with the
// same result as a clean one.
TEST_P(sweep_test, interrupted_reads_and_writes_are_retried) {
  const sweep_command& command = GetParam();
  const std::map<std::string, long> counts = count_calls(command);
  long interrupted = 0;
  for (const char* call : {"read", "write"}) {
    auto found = counts.find(call);
    if (found == counts.end()) continue;
    for (long k = 1; k <= found->second; ++k) {
      EXPECT_TRUE(run_with_fault(command, std::string(call) + ":EINTR:when=" + std::to_string(k)));
      ++interrupted;
      if (HasFailure()) return;
    }
  }
  RecordProperty("interrupted_runs", static_cast<int>(interrupted));
  std::printf("%s: %ld runs with an interrupted call\n", command.name, interrupted);
}

// A write or a move inside the system that moves only part of what it was
// asked to, once and from then on, is followed by more: the run succeeds
// with the same result as a clean one.
TEST_P(sweep_test, short_writes_and_moves_are_carried_on) {
  const sweep_command& command = GetParam();
  const std::map<std::string, long> counts = count_calls(command);
  long shortened = 0;
  for (const char* call : {"write", "sendfile", "copy_file_range"}) {
    auto found = counts.find(call);
    if (found == counts.end()) continue;
    for (long k = 1; k <= found->second; ++k) {
      for (const char* from_then_on : {"", "+"}) {
        EXPECT_TRUE(run_with_fault(command, std::string(call) + ":short:when=" +
                                                std::to_string(k) + from_then_on));
        ++shortened;
        if (HasFailure()) return;
      }
    }
  }
  RecordProperty("short_runs", static_cast<int>(shortened));
  std::printf("%s: %ld runs with a short write or move\n", command.name, shortened);
}

// The same at the level of the system calls, so that what the C library
// does inside a routine (the reads of a directory stream, the status call
// of an open) fails too: every system call on the fixture fails once, then
// (except a write, which would also silence the diagnostics) from then on.
TEST_P(sweep_test, every_failing_system_call_is_reported_with_nothing_lost) {
  const sweep_command& command = GetParam();
  long runs = 0;
  long failed = 0;
  for (const auto& [call, numbers] : trace_system_calls(command)) {
    for (long k : numbers) {
      for (const char* from_then_on : {"", "+"}) {
        // Failing every later write would silence the diagnostics too.
        if (call == "write" && *from_then_on != '\0') continue;
        const std::string fault = call + ":error=" + errno_for(call) +
                                  ":when=" + std::to_string(k) + from_then_on;
        run_request request;
        request.faults = {fault};
        if (!run_with_fault(command, fault, request)) ++failed;
        ++runs;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(failed, 0);
  RecordProperty("failed_system_call_runs", static_cast<int>(runs));
  std::printf("%s: %ld runs with a failing system call\n", command.name, runs);
}

// An interrupted system read or write on the fixture is made again; the
// data an interrupted sendfile did not move is read and written instead.
TEST_P(sweep_test, interrupted_system_reads_and_writes_are_retried) {
  const sweep_command& command = GetParam();
  long interrupted = 0;
  const auto wanted = trace_system_calls(command);
  for (const char* call : {"read", "write", "sendfile"}) {
    auto found = wanted.find(call);
    if (found == wanted.end()) continue;
    for (long k : found->second) {
      const std::string fault = std::string(call) + ":error=EINTR:when=" + std::to_string(k);
      run_request request;
      request.faults = {fault};
      EXPECT_TRUE(run_with_fault(command, fault, request));
      ++interrupted;
      if (HasFailure()) return;
    }
  }
  RecordProperty("interrupted_system_call_runs", static_cast<int>(interrupted));
  std::printf("%s: %ld runs with an interrupted system call\n", command.name, interrupted);
}

// Every allocation the program asks for fails once, then from then on.
// The run ends as "memory exhausted", or with the failing call's own
// message where a library routine answered ENOMEM, or succeeds where the
// memory was not needed.
TEST_P(sweep_test, every_failing_allocation_ends_the_run_cleanly) {
  const sweep_command& command = GetParam();
  const long runs = sweep(
      command, is_allocation, [](const std::string&) { return std::string("ENOMEM"); },
      address_sanitizer);
  EXPECT_GT(runs, 0);
  RecordProperty("failed_allocation_runs", static_cast<int>(runs));
  std::printf("%s: %ld runs with a failing allocation\n", command.name, runs);
}

// The failures the sweeps let pass with status 0 are the specified ones:
// times that cannot be given to a directory; the same failure on a file
// fails the run.
class ignored_failure : public scratch_test {};

TEST_F(ignored_failure, only_where_the_failure_costs_nothing) {
  struct row {
    const char* what;
    const char* tool;
    std::vector<std::string> args;
    std::string fault;
    int status;
    std::string err;
    bool directory_untimed;  // the fault reached copy/sub
  };
  const row rows[] = {
      {"times of a copied directory", "dupo", {"-a", "source-tree", "copy"},
       "futimens:EIO:path=" + path("copy/sub"), 0, "", true},
      {"times of a copied file", "dupo", {"-a", "source-tree", "copy"},
       "futimens:EIO:path=" + path("copy/sub/f"), 1,
       "dupo: preserving times for `copy/sub/f': Input/output error\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    make_dir("source-tree/sub");
    write_file("source-tree/sub/f", "f");
    const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("source-tree/sub").c_str(), old_times, 0), 0);
    run_request request;
    request.library_faults = {r.fault};
    const run_result result = run(r.tool, r.args, request);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    if (r.directory_untimed) {
      struct stat st {};
      ASSERT_EQ(::lstat(path("copy/sub").c_str(), &st), 0);
      EXPECT_NE(st.st_mtim.tv_sec, 1000000000);
    }
    for (const char* name : {"source-tree", "copy", "made"}) fs::remove_all(path(name));
  }
}

INSTANTIATE_TEST_SUITE_P(commands, sweep_test, ::testing::ValuesIn(commands),
                         [](const ::testing::TestParamInfo<sweep_command>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
