// dupo on directory trees, links made instead of copies, and special files.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/attack.hpp"
#include "tests/harness.hpp"
#include "tests/tmpfs_mount.hpp"

namespace {

namespace fs = std::filesystem;

// Splits on newlines and drops them, so "a\nb\n" gives {"a", "b"} and empty text gives no lines. A
// last line without its newline looks the same as one with it; tests that care about the final
// newline compare the whole text instead.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Levels of single directories named `name` below `top`, following the
// chain "top/name/name/...".
int chain_depth(const std::string& top, const char* name) {
  // The walk below moves the working directory of the whole test process, and run requests and
  // relative names may depend on it, so the guard has to stand before the first chdir.
  cwd_guard back;
  if (chdir(top.c_str()) != 0) {
    // -1 means that `top` itself cannot be entered, which differs from 0, a `top` without a child
    // called `name`.
    return -1;
  }
  int depth = 0;
  // One step at a time keeps each name short, so the depth can be counted even where the full name
  // would be too long for a single call. The first chdir that fails, for whatever reason, ends the
  // count.
  while (chdir(name) == 0) {
    ++depth;
  }
  return depth;
}

class dupo_tree_test : public scratch_test {
 protected:
  run_result dupo(std::vector<std::string> args, run_request request = {}) const {
    return run("dupo", std::move(args), std::move(request));
  }

  // The mode passes through the test process's umask. As in the other void helpers here, a failed
  // ASSERT leaves only the helper: the failure is recorded, but the calling test runs on.
  void make_fifo(std::string_view name, mode_t mode) {
    ASSERT_EQ(mkfifo(path(name).c_str(), mode), 0) << std::strerror(errno);
  }
  void make_hard_link(std::string_view existing, std::string_view name) {
    ASSERT_EQ(link(path(existing).c_str(), path(name).c_str()), 0) << std::strerror(errno);
  }
  // A Unix-domain socket left behind in the file system.
  void make_socket(std::string_view name) {
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string full = path(name);
    // Strictly less, because the copy below also moves the terminating null byte: the name's
    // length plus one must fit in sun_path.
    ASSERT_LT(full.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, full.c_str(), full.size() + 1);
    // Binding is what creates the name in the file system. Closing the descriptor does not remove
    // it, so the socket node stays for the copy to meet.
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
  }
  // Looks at the name itself and not at what it points to, so a dangling link counts too. A name
  // that does not exist gives false, not a failure, so EXPECT_FALSE(is_link(x)) alone does not
  // prove that x is there.
  bool is_link(std::string_view name) const {
    struct stat status;
    return lstat(path(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }
  bool same_inode(std::string_view a, std::string_view b) const {
    struct stat sa = status_of(a);
    struct stat sb = status_of(b);
    // Inode numbers are unique only within one file system, hence the device is compared as well.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  // A tree whose copy would land inside itself, however the names reach
  // it: "a/f", "a/sub/deep", the link "l" to a/sub and the sibling "ab".
  void make_self_copy_fixture() {
    make_dir("a/sub/deep");
    write_file("a/f", "f\n");
    make_symlink("a/sub", "l");
    make_dir("ab");
  }

  // The unprivileged runs must be able to create their destinations here.
  void hand_over_scratch() {
    // Without root there is no other user to hand the directory to, and the call does nothing.
    if (running_as_root()) {
      give_to_unprivileged(dir);
    }
  }
};

// --- directory copy -------------------------------------------------------

TEST_F(dupo_tree_test, verbose_lines_name_created_directories_only) {
  // All rows share this source, and each has a destination of its own. A directory that already
  // exists is merged into and gets no line: with m1/src present, the output starts at `src/sub'.
  make_dir("src");
  make_dir("src/sub");
  write_file("src/sub/g", "g\n");
  struct row {
    const char* label;
    std::vector<std::string> existing;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  const row rows[] = {
      {"new tree", {}, {"-R", "-v", "src", "new"},
       {"`src' -> `new'", "`src/sub' -> `new/sub'", "`src/sub/g' -> `new/sub/g'"}},
      {"merged top", {"m1", "m1/src"}, {"-R", "-v", "src", "m1"},
       {"`src/sub' -> `m1/src/sub'", "`src/sub/g' -> `m1/src/sub/g'"}},
      {"merged all", {"m2", "m2/src", "m2/src/sub"}, {"-R", "-v", "src", "m2"},
       {"`src/sub/g' -> `m2/src/sub/g'"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // The names are listed parent first, since each is made by a separate call.
    for (const std::string& d : r.existing) {
      make_dir(d);
    }
    run_result result = dupo(r.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Comparing the vectors checks the order as well: a directory's line comes before those of its
    // contents. Only a source with one entry per directory makes that order certain.
    EXPECT_EQ(lines_of(result.out), r.lines);
  }
  EXPECT_EQ(read_file("m2/src/sub/g"), "g\n");
}

TEST_F(dupo_tree_test, read_only_source_directory_is_filled_then_gets_its_mode) {
  make_dir("src", 0755);
  write_file("src/f", "data\n");
  make_dir("src/inner", 0755);
  write_file("src/inner/g", "more\n");
  // The write bits go only after the contents are in place, and the directories are handed over
  // last, so the setup does not depend on who runs the tests.
  ASSERT_EQ(chmod(path("src/inner").c_str(), 0555), 0);
  ASSERT_EQ(chmod(path("src").c_str(), 0555), 0);
  hand_over_scratch();
  struct row {
    const char* dest;
    std::vector<std::string> options;
    mode_t umask;
    mode_t mode;
  };
  // Without -p the umask cuts the source's mode: 0555 under 022 stays 0555, and under 077 becomes
  // 0500. With -p the umask has no say, so d3 gets 0555 even under 077.
  const row rows[] = {
      {"d1", {"-R"}, 022, 0555},
      {"d2", {"-R"}, 077, 0500},
      {"d3", {"-R", "-p"}, 077, 0555},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dest);
    run_request request;
    // Root ignores permission bits. Only an ordinary user shows that the new directory stays
    // writable until it is filled and loses its write bit afterwards.
    request.unprivileged = true;
    request.umask = r.umask;
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"src", r.dest});
    run_result result = dupo(args, request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string dest = r.dest;
    EXPECT_EQ(read_file(dest + "/f"), "data\n");
    EXPECT_EQ(read_file(dest + "/inner/g"), "more\n");
    EXPECT_EQ(mode_of(dest), r.mode);
    EXPECT_EQ(mode_of(dest + "/inner"), r.mode);
  }
}

// Empty files of a tree are made without opening their copies: each still
// gets the mode the umask leaves it, set-ID bits included, in a directory
// the run made and in one it found.
TEST_F(dupo_tree_test, empty_files_get_the_modes_the_umask_leaves) {
  const std::pair<const char*, mode_t> files[] = {
      {"private", 0600}, {"plain", 0644}, {"program", 04755}, {"group", 02775}};
  make_dir("src");
  for (const auto& [name, mode] : files) write_file(std::string("src/") + name, "");
  make_dir("found");
  // Handing over changes owners, which clears set-ID bits: the modes come after.
  hand_over_scratch();
  for (const auto& [name, mode] : files)
    ASSERT_EQ(chmod(path(std::string("src/") + name).c_str(), mode), 0);
  for (const char* how : {"-R", "-RT"}) {
    SCOPED_TRACE(how);
    const std::string dest = std::string(how) == "-R" ? "made" : "found";
    run_request request;
    request.unprivileged = true;
    request.umask = 027;
    const run_result result = dupo({how, "src", dest}, request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const auto& [name, mode] : files) {
      SCOPED_TRACE(name);
      const std::string copy = dest + "/" + name;
      EXPECT_EQ(read_file(copy), "");
      EXPECT_EQ(status_of(copy).st_nlink, 1u);
      EXPECT_EQ(mode_of(copy), mode & ~static_cast<mode_t>(027));
    }
  }
}

// A file whose size says nothing of its bytes, as in /proc, is read for
// them like any other.
TEST_F(dupo_tree_test, files_that_tell_no_size_are_still_read) {
  const char* const source = "/proc/sys/kernel/random";
  const std::string expected = read_file(std::string(source) + "/boot_id");
  if (expected.empty() || status_of(std::string(source) + "/boot_id").st_size != 0)
    GTEST_SKIP() << "no /proc/sys/kernel/random/boot_id of size 0 here";
  hand_over_scratch();
  run_request request;
  request.unprivileged = true;
  const run_result result = dupo({"-R", source, "random"}, request);
  EXPECT_EQ(read_file("random/boot_id"), expected) << result.err;
}

TEST_F(dupo_tree_test, link_to_an_ancestor_fails_only_that_entry) {
  make_dir("src");
  make_dir("src/a");
  write_file("src/a/f", "f\n");
  // Followed from src/a, ".." leads to src and "." to src/a itself. Both are directories the walk
  // is inside at that moment, so following either would never end.
  make_symlink("..", "src/a/up");
  make_symlink(".", "src/a/me");
  run_result result = dupo({"-R", "-L", "src", "dst"});
  EXPECT_EQ(result.status, 1);
  std::vector<std::string> err = lines_of(result.err);
  // The order in which a directory yields its names is not fixed, so the messages are compared as
  // a set. The count is checked separately because a set would hide a message printed twice.
  std::set<std::string> messages(err.begin(), err.end());
  EXPECT_EQ(err.size(), 2u) << result.err;
  EXPECT_EQ(messages, (std::set<std::string>{"dupo: cannot copy cyclic symbolic link `src/a/up'",
                                              "dupo: cannot copy cyclic symbolic link `src/a/me'"}));
  EXPECT_EQ(read_file("dst/a/f"), "f\n");
  EXPECT_FALSE(exists("dst/a/up"));
  EXPECT_FALSE(exists("dst/a/me"));
}

TEST_F(dupo_tree_test, link_policy_decides_which_links_are_followed) {
  make_dir("real");
  write_file("real/f", "f\n");
  make_symlink("f", "real/inner");
  make_symlink("real", "operand");
  struct row {
    const char* option;
    const char* dest;
    bool dest_is_link;
    bool inner_is_link;
  };
  // The operand is a link to a directory that holds another link. -H follows the operand but keeps
  // `inner` a link, -L follows both, and -d follows neither, so its destination is itself a link.
  const row rows[] = {
      {"-H", "h", false, true},
      {"-L", "l", false, false},
      {"-d", "d", true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    run_result result = dupo({"-R", r.option, "operand", r.dest});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string dest = r.dest;
    EXPECT_EQ(is_link(dest), r.dest_is_link);
    if (r.dest_is_link) {
      EXPECT_EQ(link_contents(dest), "real");
      // The destination is a link to the source directory here, so looking at `inner` through it
      // would examine the source and not a copy. The row's last field is therefore not read.
      continue;
    }
    EXPECT_TRUE(is_dir(dest));
    EXPECT_EQ(is_link(dest + "/inner"), r.inner_is_link);
    if (r.inner_is_link) {
      EXPECT_EQ(link_contents(dest + "/inner"), "f");
    } else {
      EXPECT_EQ(read_file(dest + "/inner"), "f\n");
    }
  }
}

TEST_F(dupo_tree_test, unreadable_source_directory_still_gets_its_attributes) {
  make_dir("src");
  write_file("src/f", "f\n");
  make_dir("src/locked");
  write_file("src/locked/hidden", "h\n");
  set_mtime("src/locked", {1000000000, 0});
  hand_over_scratch();
  ASSERT_EQ(chmod(path("src/locked").c_str(), 0311), 0);
  run_request request;
  request.unprivileged = true;
  run_result result = dupo({"-R", "-p", "src", "dst"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot access `src/locked': Permission denied\n");
  EXPECT_EQ(read_file("dst/f"), "f\n");
  ASSERT_TRUE(is_dir("dst/locked"));
  EXPECT_EQ(mode_of("dst/locked"), 0311);
  EXPECT_EQ(status_of("dst/locked").st_mtime, 1000000000);
  EXPECT_FALSE(exists("dst/locked/hidden"));
}

TEST_F(dupo_tree_test, one_file_system_leaves_other_devices_empty_with_their_attributes) {
  make_dir("src");
  write_file("src/f", "f\n");
  make_dir("src/mnt");
  tmpfs_mount mounted(path("src/mnt"), "size=1m,mode=0555");
  if (!mounted.error.empty()) {
    GTEST_SKIP() << mounted.error;
  }
  write_file("src/mnt/inner", "inner\n");
  const struct timespec source_times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("src/mnt").c_str(), source_times, 0), 0);
  ASSERT_EQ(::chown(path("src/mnt").c_str(), unprivileged_uid(), unprivileged_gid()), 0);

  struct row {
    std::vector<std::string> options;
    bool kept;    // times and owner kept
    mode_t mode;  // of dst/mnt afterwards
  };
  const row rows[] = {
      {{"-R", "-x", "-v"}, false, 0555},
      {{"-R", "-x", "-v", "-p"}, true, 0555},
      {{"-a", "-x", "-v"}, true, 0555},
  };
  int count = 0;
  for (const row& r : rows) {
    const std::string dst = "dst" + std::to_string(count++);
    SCOPED_TRACE(dst);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"src", dst});
    run_result result = dupo(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dst + "/f"), "f\n");
    ASSERT_TRUE(is_dir(dst + "/mnt"));
    // Before the listing below changes its access time.
    const struct stat made = status_of(dst + "/mnt");
    EXPECT_TRUE(entries_of(path(dst + "/mnt").c_str()).empty());
    EXPECT_EQ(made.st_mode & 07777, r.mode);
    if (r.kept) {
      EXPECT_EQ(made.st_mtim.tv_sec, source_times[1].tv_sec);
      EXPECT_EQ(made.st_mtim.tv_nsec, source_times[1].tv_nsec);
      EXPECT_EQ(made.st_atim.tv_sec, source_times[0].tv_sec);
      EXPECT_EQ(made.st_atim.tv_nsec, source_times[0].tv_nsec);
    } else {
      EXPECT_NE(made.st_mtim.tv_sec, source_times[1].tv_sec);
    }
    EXPECT_EQ(made.st_uid, r.kept ? unprivileged_uid() : 0u);
    EXPECT_EQ(made.st_gid, r.kept ? unprivileged_gid() : 0u);
    std::vector<std::string> out = lines_of(result.out);
    EXPECT_NE(std::find(out.begin(), out.end(), "`src/mnt' -> `" + dst + "/mnt'"), out.end());
    EXPECT_EQ(result.out.find("inner"), std::string::npos);
  }

  // An operand has no parent device to differ from.
  run_result result = dupo({"-R", "-x", "src/mnt", "top"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file("top/inner"), "inner\n");
}

// tmpfs reports directory sizes smaller than the names they hold, so the
// name buffer must grow several times.
TEST_F(dupo_tree_test, directory_with_more_names_than_its_size_tells) {
  make_dir("src");
  tmpfs_mount mounted(path("src"), "size=1m");
  if (!mounted.error.empty()) {
    GTEST_SKIP() << mounted.error;
  }
  std::set<std::string> names;
  // The names are 61 or 62 bytes long: 10 * 61 + 40 * 62 = 3090 bytes in all, more than twice the
  // bound asserted on the directory's size below.
  for (int i = 0; i < 50; ++i) {
    std::string name = std::to_string(i) + std::string(60, 'n');
    names.insert(name);
    write_file("src/" + name, name);
  }
  // Guards the premise of the test: were the reported size large enough to hold the names, the
  // copy could succeed without the buffer ever growing.
  ASSERT_LT(status_of("src").st_size, 1500);
  run_result result = dupo({"-R", "src", "dst"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::vector<std::string> copied = entries_of(path("dst").c_str());
  EXPECT_EQ(std::set<std::string>(copied.begin(), copied.end()), names);
  // The set would hide a name listed twice, so the plain count is compared too.
  EXPECT_EQ(copied.size(), names.size());
  for (const std::string& name : names) {
    EXPECT_EQ(read_file("dst/" + name), name);
  }
}

TEST_F(dupo_tree_test, tree_deeper_than_the_name_length_limit_is_copied_whole) {
  // "src" and 2046 times "/a" is 4095 bytes, the longest name that fits;
  // the chain goes on below that.
  constexpr int depth = 2100;
  {
    cwd_guard back;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("src", 0755), 0);
    ASSERT_EQ(chdir("src"), 0);
    // The chain is built by stepping into each new directory. Its full name, 3 + 2 * 2100 = 4203
    // bytes even without the scratch directory, is too long to pass to one call.
    for (int level = 0; level < depth; ++level) {
      ASSERT_EQ(mkdir("a", 0755), 0);
      ASSERT_EQ(chdir("a"), 0);
    }
    int fd = open("bottom", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  write_file("src/f", "f\n");

  run_result result = dupo({"-R", "src", "dst"});
  EXPECT_EQ(result.status, 0);
  // Cutting the text keeps a failure report readable if thousands of levels complain. The check
  // loses nothing, as any output at all still differs from the empty string.
  EXPECT_EQ(result.err.substr(0, 200), "");
  EXPECT_EQ(chain_depth(path("dst"), "a"), depth);
  EXPECT_EQ(read_file("dst/f"), "f\n");
}

// With links followed, a directory entered through a link has another
// "..": deeper than the levels that keep their descriptors, the walk still
// finds its way back and copies the whole chain.
TEST_F(dupo_tree_test, deep_chain_of_followed_links_is_copied_whole) {
  constexpr int depth = 14;
  for (int level = 0; level < depth; ++level) {
    const std::string level_dir = "r" + std::to_string(level);
    make_dir(level_dir);
    write_file(level_dir + "/f", std::to_string(level));
    // The target is resolved from the directory holding the link, so r0/next leads to r1. The last
    // level gets no link, which makes the chain finite and free of cycles.
    if (level + 1 < depth) make_symlink("../r" + std::to_string(level + 1), level_dir + "/next");
  }
  const run_result result = dupo({"-RL", "r0", "dst"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::string at = "dst";
  for (int level = 0; level < depth; ++level) {
    SCOPED_TRACE(at);
    EXPECT_EQ(read_file(at + "/f"), std::to_string(level));
    at += "/next";
  }
  // After the loop `at` has 14 times "/next". The deepest copy, level 13, lies under 13 of them,
  // so one more must not exist.
  EXPECT_FALSE(exists(at));
}

// Below the few deepest levels the walk comes back up through "..": a
// directory moved elsewhere while its subtree was being copied leaves a
// ".." that is not the directory it was entered from, and the run stops.
// A fifo read as data at the bottom holds the copy while the move is made.
TEST_F(dupo_tree_test, a_directory_moved_during_the_copy_stops_the_run) {
  // Enough levels that the moved directory, the fourth, lies well above the bottom, where the walk
  // has to go back through ".." and cannot rely on a descriptor it still holds.
  constexpr int depth = 14;
  std::string chain;
  for (int level = 0; level < depth; ++level) chain += "/a";
  const std::string moved = chain.substr(0, 8);  // the fourth level
  struct row {
    const char* side;
    std::string from;
    std::string to;
  };
  const row rows[] = {{"source", "src" + moved, "src/elsewhere"},
                      {"destination", "dst" + moved, "dst/elsewhere"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.side);
    make_dir("src" + chain);
    make_fifo("src" + chain + "/p", 0644);
    // Opening the fifo for writing blocks until the copy opens it for reading at the bottom of the
    // chain. The copy then sees no end of file while this descriptor is open, so the rename is
    // finished before the close lets the walk go back up.
    std::thread mover([&] {
      // Opening the fifo waits for the copy to reach it.
      const int fd = ::open(path("src" + chain + "/p").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::rename(path(r.from).c_str(), path(r.to).c_str()), 0) << std::strerror(errno);
      ::close(fd);
    });
    // The fifo is read as data under -r; with -R it would be recreated as a node, nobody would
    // open it, and the mover would wait forever.
    const run_result result = dupo({"-r", "src", "dst"});
    // The thread uses this round's locals by reference and must end before they do.
    mover.join();
    EXPECT_EQ(result.status, 1);
    // The message gives the name under which the directory was entered, not its new one. For the
    // source row, "src/elsewhere" is cut to "src" and joined with "/a/a/a/a", giving
    // `src/a/a/a/a'.
    EXPECT_EQ(result.err, "dupo: directory `" + r.to.substr(0, r.to.find('/')) + moved +
                              "' was moved while it was being copied: `..' is no longer the "
                              "directory it was entered from; stopping\n");
    // One side has been rearranged by the move, so both trees are removed and the next row starts
    // afresh.
    fs::remove_all(path("src"));
    fs::remove_all(path("dst"));
  }
}

// --- links made instead of copies -----------------------------------------

TEST_F(dupo_tree_test, symbolic_links_to_relative_sources_only_in_the_current_directory) {
  write_file("f", "f\n");
  write_file("taken", "old\n");
  make_dir("d");
  const std::string absolute = path("f");
  struct row {
    const char* label;
    const char* cwd;  // inside the scratch directory
    std::vector<std::string> args;
    const char* link;  // the link expected, or null
    std::string contents;
    std::string err;
  };
  // A relative target is read from the link's own directory, so "f" placed in d/l would point to
  // d/f. What counts is which directory the destination is in, not how it is spelled: from inside
  // d, "../d/back" is accepted. An absolute source works anywhere.
  const row rows[] = {
      {"relative into another directory", "", {"-s", "f", "d/l"}, nullptr, "",
       "dupo: `d/l': can make relative symbolic links only in current directory\n"},
      {"relative into a directory operand", "", {"-s", "f", "d"}, nullptr, "",
       "dupo: `d/f': can make relative symbolic links only in current directory\n"},
      {"dot slash name", "", {"-s", "f", "./here"}, "here", "f", ""},
      {"directory part is the current one", "d", {"-s", "../f", "../d/back"}, "d/back", "../f",
       ""},
      {"absolute source anywhere", "", {"-s", absolute, "d/abs"}, "d/abs", absolute, ""},
      {"existing destination", "", {"-s", absolute, "taken"}, nullptr, "",
       "dupo: cannot create symbolic link `taken' to `" + absolute + "': File exists\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    run_request request;
    request.cwd = path(r.cwd);
    run_result result = dupo(r.args, request);
    EXPECT_EQ(result.err, r.err);
    // The status follows from the expected text: a row with a message must fail, and a row without
    // one must succeed.
    EXPECT_EQ(result.status, r.err.empty() ? 0 : 1);
    if (r.link != nullptr) {
      EXPECT_TRUE(is_link(r.link));
      EXPECT_EQ(link_contents(r.link), r.contents);
    }
  }
  EXPECT_FALSE(exists("d/l"));
  EXPECT_FALSE(exists("d/f"));
  EXPECT_EQ(read_file("taken"), "old\n");
}

TEST_F(dupo_tree_test, hard_link_failure_names_the_destination) {
  write_file("f", "f\n");
  write_file("taken", "old\n");
  // Without an option to replace it, an existing destination is an error for -l, and the message
  // names the destination, not the source.
  run_result result = dupo({"-l", "f", "taken"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot create link `taken': File exists\n");
  result = dupo({"-l", "f", "missing/x"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot create link `missing/x': No such file or directory\n");
}

TEST_F(dupo_tree_test, trees_of_links_keep_real_directories) {
  make_dir("src");
  write_file("src/f", "f\n");
  make_dir("src/sub");
  write_file("src/sub/g", "g\n");
  const std::string source = path("src");

  run_result result = dupo({"-R", "-l", "src", "hard"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Directories cannot be linked like files, so the tree itself is made anew and only the files in
  // it share inodes with the source.
  EXPECT_TRUE(is_dir("hard"));
  EXPECT_TRUE(is_dir("hard/sub"));
  EXPECT_TRUE(same_inode("src/f", "hard/f"));
  EXPECT_TRUE(same_inode("src/sub/g", "hard/sub/g"));

  result = dupo({"-R", "-s", source, "soft"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(is_dir("soft"));
  EXPECT_TRUE(is_dir("soft/sub"));
  // Each link holds the operand as it was given plus the path below it, so an absolute operand
  // yields links that work from any depth.
  EXPECT_EQ(link_contents("soft/f"), source + "/f");
  EXPECT_EQ(link_contents("soft/sub/g"), source + "/sub/g");

  // Relative names below the current directory cannot be linked to.
  result = dupo({"-R", "-s", "src", "rel"});
  EXPECT_EQ(result.status, 1);
  std::vector<std::string> err = lines_of(result.err);
  std::set<std::string> messages(err.begin(), err.end());
  EXPECT_EQ(messages,
            (std::set<std::string>{
                "dupo: `rel/f': can make relative symbolic links only in current directory",
                "dupo: `rel/sub/g': can make relative symbolic links only in current directory"}));
  // A refused link fails only its own entry; the walk goes on and still makes the directories.
  EXPECT_TRUE(is_dir("rel/sub"));
  EXPECT_FALSE(exists("rel/f"));
}

// --- special files ----------------------------------------------------------

TEST_F(dupo_tree_test, symbolic_links_in_a_tree_are_recreated_identically) {
  make_dir("src");
  make_dir("src/sub");
  write_file("src/f", "f\n");
  std::string long_target;
  // 400 times three bytes and "end" make a target of 1203 bytes, so a small fixed buffer for
  // reading links would cut it short.
  for (int i = 0; i < 400; ++i) {
    long_target += "xy/";
  }
  long_target += "end";
  const std::map<std::string, std::string> links = {
      {"rel", "f"},           {"dangling", "nowhere/x"}, {"abs", "/etc"},
      {"to_dir", "sub"},      {"long", long_target},
  };
  for (const auto& [name, contents] : links) {
    make_symlink(contents, "src/" + name);
  }
  for (const char* option : {"-R", "-a"}) {
    SCOPED_TRACE(option);
    // The option becomes part of the name, "dst-R" and "dst-a", so the second run does not merge
    // into the first one's tree.
    const std::string dest = std::string("dst") + option;
    run_result result = dupo({"-d", option, "src", dest});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const auto& [name, contents] : links) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(is_link(dest + "/" + name));
      EXPECT_EQ(link_contents(dest + "/" + name), contents);
    }
  }
}

// -a and -p give a copied link its source's access and modification
// times; a link whose times cannot be set is still a good copy.
TEST_F(dupo_tree_test, kept_times_of_a_copied_symbolic_link) {
  make_symlink("nowhere", "link");
  struct row {
    std::vector<std::string> options;
    const char* fault;  // the destination's name follows
    bool times_kept;
  };
  const row rows[] = {
      {{"-a"}, nullptr, true},
      {{"-d", "-p"}, nullptr, true},
      {{"-d"}, nullptr, false},
      {{"-R"}, nullptr, false},
      {{"-a"}, "utimensat:EIO:path=", false},
  };
  int index = 0;
  for (const row& r : rows) {
    const std::string dest = "copy" + std::to_string(index++);
    SCOPED_TRACE(dest);
    // Reading the source link in the last copy may have changed its access time.
    set_mtime("link", {1000000000, 0});
    run_request request;
    if (r.fault != nullptr) request.library_faults = {r.fault + path(dest)};
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"link", dest});
    const run_result result = dupo(args, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Before the link is read, which may change its access time.
    const struct stat status = status_of(dest);
    EXPECT_EQ(status.st_mtime == 1000000000 && status.st_atime == 1000000000, r.times_kept);
    EXPECT_EQ(link_contents(dest), "nowhere");
  }
}

TEST_F(dupo_tree_test, fifos_are_recreated_in_trees) {
  make_dir("src");
  make_fifo("src/p", 0640);
  set_mtime("src/p", {1000000000, 0});
  struct row {
    const char* dest;
    const char* option;
    mode_t umask;
    mode_t mode;
    bool times_kept;
  };
  const row rows[] = {
      {"d1", "-R", 022, 0640, false},
      {"d2", "-R", 077, 0600, false},
      {"d3", "-a", 077, 0640, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dest);
    run_request request;
    request.umask = r.umask;
    run_result result = dupo({r.option, "src", r.dest}, request);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string fifo = std::string(r.dest) + "/p";
    struct stat status = status_of(fifo);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, r.mode);
    EXPECT_EQ(status.st_mtime == 1000000000, r.times_kept);
  }
}

TEST_F(dupo_tree_test, fifo_operand_without_recursion_is_read_as_data) {
  make_fifo("p", 0644);
  const std::string fifo = path("p");
  // Set by the writer thread and read by the test's thread without waiting, hence atomic.
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);  // waits for a reader
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "fifo data\n", 10), 10);
      close(fd);
    }
    finished = true;
  });
  run_result result = dupo({"p", "out"});
  int release = -1;
  // The writer may also have finished its work but not yet set the flag. The extra open below is
  // then harmless, since the copy has already ended.
  if (!finished) {
    // The program never opened the fifo: be the reader that lets the
    // writer go.
    release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  }
  // The reading end opened above is closed only after the join: without any reader, the writer's
  // write would raise SIGPIPE and end the test program.
  writer.join();
  if (release >= 0) {
    close(release);
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(is_link("out"));
  EXPECT_TRUE(S_ISREG(status_of("out").st_mode));
  EXPECT_EQ(read_file("out"), "fifo data\n");
}

TEST_F(dupo_tree_test, device_nodes_are_recreated_in_trees) {
  if (!running_as_root()) {
    GTEST_SKIP() << "creating device nodes needs root";
  }
  make_dir("src");
  // Even root may be refused device nodes, for example inside a container, so a failure here skips
  // the test.
  if (mknod(path("src/chr").c_str(), S_IFCHR | 0640, makedev(1, 3)) != 0 ||
      mknod(path("src/blk").c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0) {
    GTEST_SKIP() << "cannot create device nodes here: " << std::strerror(errno);
  }
  // mknod applies the umask to the mode; chmod does not, so the expected 0640 holds under any
  // umask.
  ASSERT_EQ(chmod(path("src/chr").c_str(), 0640), 0);
  run_result result = dupo({"-R", "src", "dst"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  struct stat chr = status_of("dst/chr");
  EXPECT_TRUE(S_ISCHR(chr.st_mode));
  // st_rdev is the device the node stands for; st_dev would only tell which file system the node
  // lies on.
  EXPECT_EQ(chr.st_rdev, makedev(1, 3));
  EXPECT_EQ(chr.st_mode & 07777, 0640u);
  struct stat blk = status_of("dst/blk");
  EXPECT_TRUE(S_ISBLK(blk.st_mode));
  EXPECT_EQ(blk.st_rdev, makedev(7, 200));
  EXPECT_EQ(blk.st_mode & 07777, 0600u);

  // An ordinary user may not make device nodes.
  make_dir("out", 0777);
  run_request request;
  request.unprivileged = true;
  // With one device node left, exactly one message is expected, and its text does not depend on
  // the order of the directory.
  ASSERT_EQ(unlink(path("src/blk").c_str()), 0);
  result = dupo({"-R", "src", "out/dst"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dupo: cannot create special file `out/dst/chr': Operation not permitted\n");
}

TEST_F(dupo_tree_test, socket_in_a_tree_has_unknown_file_type) {
  // A mode unlike the usual 0755, so the check at the end shows that it came from the source and
  // not from a default.
  make_dir("src", 0750);
  write_file("src/f", "f\n");
  make_socket("src/sock");

  run_result result = dupo({"-R", "src", "dst"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: `src/sock' has unknown file type\n");
  EXPECT_EQ(read_file("dst/f"), "f\n");
  EXPECT_FALSE(exists("dst/sock"));
  // The failed entry does not cost the directory its attributes.
  EXPECT_EQ(mode_of("dst"), 0750);
}

TEST_F(dupo_tree_test, refused_ownership_of_a_copied_link_is_silent_for_ordinary_users) {
  if (!running_as_root())
    GTEST_SKIP() << "needs root to own the link an ordinary user then cannot give back to it";
  make_dir("src");
  make_symlink("target", "src/l");
  // Comes before the lchown, so that the link belongs to root in the end, whatever the hand-over
  // did to it.
  hand_over_scratch();
  // The copy cannot be given to root by an ordinary user.
  ASSERT_EQ(lchown(path("src/l").c_str(), 0, 0), 0);
  run_request request;
  request.unprivileged = true;
  run_result result = dupo({"-R", "-p", "src", "dst"}, request);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(link_contents("dst/l"), "target");
}

TEST_F(dupo_tree_test, ownership_failures_of_a_copied_link) {
  make_symlink("target", "l");
  hand_over_scratch();
  struct row {
    const char* label;
    const char* fault;
    bool unprivileged;
    bool reported;
  };
  // For an ordinary user EPERM and EINVAL are expected refusals and stay silent, while EIO is a
  // real failure and is reported. Root should be able to change owners, so EPERM is reported
  // there. When the tests run without root, the last row is just another ordinary user, hence the
  // call in place of a constant.
  const row rows[] = {
      {"refused, ordinary user", "lchown,fchownat:error=EPERM", true, false},
      {"invalid, ordinary user", "lchown,fchownat:error=EINVAL", true, false},
      {"other error, ordinary user", "lchown,fchownat:error=EIO", true, true},
      {"refused, root", "lchown,fchownat:error=EPERM", false, running_as_root()},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    run_request request;
    request.unprivileged = r.unprivileged;
    std::string dest = "copy" + std::to_string(n++);
    request.faults = {r.fault};
    // Limits the failing calls to this round's destination.
    request.fault_paths = {dest};
    run_result result = dupo({"-d", "-p", "l", dest}, request);
    EXPECT_EQ(result.status, r.reported ? 1 : 0);
    if (r.reported) {
      // Only two rows can reach this point, the EIO one and root's EPERM, so two texts are enough.
      std::string text = std::string(r.fault).find("EIO") != std::string::npos
                             ? "Input/output error"
                             : "Operation not permitted";
      EXPECT_EQ(result.err, "dupo: preserving ownership for " + dest + ": " + text + "\n");
    } else {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(link_contents(dest), "target");
  }
}

// Every way a link or node can fail to be made restores the backup of the
// destination it was to replace.
TEST_F(dupo_tree_test, failed_links_and_nodes_restore_the_backup) {
  write_file("f", "f\n");
  make_symlink("f", "l");
  make_fifo("p", 0644);
  make_socket("sock");
  const std::string absolute = path("f");
  struct row {
    const char* label;
    std::vector<std::string> options;
    std::string source;
    std::string fault;
    std::string message;
  };
  const std::string io = ": Input/output error";
  // A vector, because the device row is added only where such a node can be made. Most rows fail a
  // call on the destination q; "link read" fails on the source, and the socket needs no fault, as
  // it cannot be copied at all.
  std::vector<row> rows = {
      {"symbolic link to source", {"-s"}, absolute, "symlinkat:EIO:path=q",
       "cannot create symbolic link `q' to `" + absolute + "'" + io},
      {"hard link to source", {"-l"}, "f", "linkat:EIO:path=q", "cannot create link `q'" + io},
      {"fifo", {"-R"}, "p", "mknodat:EIO:path=q", "cannot create fifo `q'" + io},
      {"link copy", {"-d"}, "l", "symlinkat:EIO:path=q", "cannot create symbolic link `q'" + io},
      {"link read", {"-d"}, "l", "readlinkat:EIO:path=l", "cannot read symbolic link `l'" + io},
      {"link ownership", {"-d", "-p"}, "l", "fchownat:EIO:path=q", "preserving ownership for q" + io},
      {"unknown type", {"-R"}, "sock", "", "`sock' has unknown file type"},
  };
  if (running_as_root() && mknod(path("chr").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0) {
    rows.push_back({"device node", {"-R"}, "chr", "mknodat:EIO:path=q",
                    "cannot create special file `q'" + io});
  }
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // Gives every round the same destination to back up, whatever the round before left there.
    write_file("q", "old\n");
    run_request request;
    if (!r.fault.empty()) {
      request.library_faults = {r.fault};
    }
    std::vector<std::string> args = r.options;
    // -b moves q aside to q~ before the new link or node is made, and -v prints the restoring as a
    // line of its own.
    args.insert(args.end(), {"-b", "-v", r.source, "q"});
    run_result result = dupo(args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dupo: " + r.message + "\n");
    std::vector<std::string> out = lines_of(result.out);
    // Must stop the test when there is no output, as back() of an empty vector is undefined.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "`q~' -> `q' (unbackup)");
    EXPECT_FALSE(is_link("q"));
    EXPECT_EQ(read_file("q"), "old\n");
    // The old contents are back under q and q~ is gone, so the backup was moved back and not
    // merely copied.
    EXPECT_FALSE(exists("q~"));
  }
}

// --- failures inside the directory walk -----------------------------------

TEST_F(dupo_tree_test, directory_creation_failures) {
  make_dir("src", 0750);
  write_file("src/f", "f\n");
  make_dir("src/sub");
  write_file("src/sub/g", "g\n");
  make_dir("ro", 0555);
  hand_over_scratch();

  run_request unprivileged;
  // Root would create the directory in `ro` in spite of its 0555 mode.
  unprivileged.unprivileged = true;
  run_result result = dupo({"-R", "src", "ro/dst"}, unprivileged);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot create directory `ro/dst': Permission denied\n");

  run_request full;
  // Only the subdirectory fails. Its sibling f is still copied, and the top directory still gets
  // its 0750 at the end.
  full.library_faults = {"mkdirat:ENOSPC:path=" + path("dst/sub")};
  result = dupo({"-R", "src", "dst"}, full);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot create directory `dst/sub': No space left on device\n");
  EXPECT_EQ(read_file("dst/f"), "f\n");
  EXPECT_EQ(mode_of("dst"), 0750);

  // The status of the directory just made cannot be read.
  run_request unstable;
  // Only the first fstat on the new directory fails. The directory stays, but nothing is copied
  // into it.
  unstable.library_faults = {"fstat:EIO:when=1:path=" + path("new")};
  result = dupo({"-R", "src", "new"}, unstable);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: `new': Input/output error\n");
  EXPECT_TRUE(is_dir("new"));
  EXPECT_FALSE(exists("new/f"));
}

TEST_F(dupo_tree_test, directory_read_failures_keep_the_walk_going) {
  make_dir("src");
  write_file("src/f", "f\n");
  make_dir("src/sub", 0750);
  write_file("src/sub/a", "a\n");
  write_file("src/sub/b", "b\n");
  set_mtime("src/sub", {1000000000, 0});
  const std::string sub = path("src/sub");
  struct row {
    const char* label;
    std::string fault;
    const char* text;
  };
  const row rows[] = {
      {"open", "openat:EMFILE:path=" + sub, "Too many open files"},
      {"read", "getdents64:EIO:path=" + sub, "Input/output error"},
      {"read after entries", "getdents64:EIO:when=2:path=" + sub, "Input/output error"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    std::string dest = "dst" + std::to_string(n++);
    run_request request;
    request.library_faults = {r.fault};
    run_result result = dupo({"-R", "-p", path("src"), dest}, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dupo: cannot access `" + sub + "': " + r.text + "\n");
    EXPECT_EQ(read_file(dest + "/f"), "f\n");
    ASSERT_TRUE(is_dir(dest + "/sub"));
    EXPECT_TRUE(entries_of(path(dest + "/sub").c_str()).empty());
    EXPECT_EQ(mode_of(dest + "/sub"), 0750);
    EXPECT_EQ(status_of(dest + "/sub").st_mtime, 1000000000);
  }
}

// --- hard links among copied files --------------------------------------------

TEST_F(dupo_tree_test, hard_links_inside_a_tree) {
  make_dir("src");
  write_file("src/a", "shared\n");
  make_hard_link("src/a", "src/b");
  make_hard_link("src/a", "src/c");
  struct row {
    const char* dest;
    std::vector<std::string> options;
    bool shared;
  };
  // -a notes that the three names are one file and links the copies together; with -R -L each name
  // becomes a file of its own.
  const row rows[] = {
      {"archive", {"-a"}, true},
      {"followed", {"-R", "-L"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.dest);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"src", r.dest});
    run_result result = dupo(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string dest = r.dest;
    std::set<ino_t> inodes;
    for (const char* name : {"/a", "/b", "/c"}) {
      EXPECT_EQ(read_file(dest + name), "shared\n");
      inodes.insert(status_of(dest + name).st_ino);
      EXPECT_FALSE(same_inode("src/a", dest + name));
    }
    // Three names yield one distinct inode when the links are kept and three when they are not.
    // The inode number alone is enough, as the copies lie in one directory.
    EXPECT_EQ(inodes.size(), r.shared ? 1u : 3u);
    // A count of exactly three also shows that no further name is linked to the copy.
    EXPECT_EQ(status_of(dest + "/a").st_nlink, r.shared ? 3u : 1u);
  }
}

// A tree copied again onto its earlier copy, as a rerun or a merge with -T
// does: the names that are already links of the copy written again stay
// so, and the run succeeds. A name there as a file of its own is not
// replaced.
TEST_F(dupo_tree_test, hard_links_copied_again_onto_their_earlier_copy) {
  make_dir("src");
  write_file("src/a", "shared\n");
  make_hard_link("src/a", "src/b");
  write_file("src/c", "single\n");
  struct row {
    std::vector<std::string> args;
    const char* copy;  // where src's entries land
  };
  const row rows[] = {
      {{"-a", "src", "archive"}, "archive/src"},
      {{"-a", "src/.", "dot"}, "dot"},
      {{"-aT", "src", "merged"}, "merged"},
      {{"-R", "--preserve=links", "src", "links"}, "links/src"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.copy);
    make_dir(r.args.back());
    const std::string copy = r.copy;
    for (const char* run_number : {"first", "again"}) {
      SCOPED_TRACE(run_number);
      const run_result result = dupo(r.args);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(same_inode(copy + "/a", copy + "/b"));
      EXPECT_EQ(read_file(copy + "/b"), "shared\n");
      EXPECT_EQ(read_file(copy + "/c"), "single\n");
    }
  }
  // a and b there as files of their own: whichever is met second fails.
  make_dir("apart");
  write_file("apart/a", "one\n");
  write_file("apart/b", "other\n");
  const run_result apart = dupo({"-aT", "src", "apart"});
  EXPECT_EQ(apart.status, 1);
  EXPECT_TRUE(apart.err.starts_with("dupo: cannot create hard link `apart/") &&
              apart.err.ends_with("': File exists\n"))
      << apart.err;
  EXPECT_FALSE(same_inode("apart/a", "apart/b"));
  EXPECT_TRUE(read_file("apart/a") == "one\n" || read_file("apart/b") == "other\n");
}

TEST_F(dupo_tree_test, hard_linked_operands_are_copied_independently) {
  write_file("x", "x\n");
  make_hard_link("x", "y");
  make_dir("into");
  // -d by itself keeps links from being followed but does not keep hard links between operands, so
  // x and y end up as separate files.
  run_result result = dupo({"-d", "x", "y", "into"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(same_inode("into/x", "into/y"));
  EXPECT_EQ(read_file("into/y"), "x\n");
}

TEST_F(dupo_tree_test, directory_copied_into_itself_is_refused_before_anything_is_made) {
  make_self_copy_fixture();
  struct row {
    const char* label;
    std::vector<std::string> args;
    const char* cwd;  // relative to the scratch directory
    std::string shown_source;
    std::string shown_dest;
  };
  const row rows[] = {
      {"into its subdirectory", {"-R", "a", "a/sub"}, "", "a", "a/sub/a"},
      {"to a new name below it", {"-R", "a", "a/sub/new"}, "", "a", "a/sub/new"},
      {"into itself", {"-R", "a", "a"}, "", "a", "a/a"},
      {"spelt with a dot", {"-R", "a/.", "a/sub/x"}, "", "a/.", "a/sub/x"},
      {"through a link into it", {"-R", "a", "l/x"}, "", "a", "l/x"},
      {"into a link to below it", {"-R", "a", "l"}, "", "a", "l/a"},
      {"back up through ..", {"-R", "a", "a/sub/.."}, "", "a", "a/sub/../a"},
      {"from the working directory inside it", {"-R", "../../../a", "new"}, "a/sub/deep",
       "../../../a", "new"},
      {"merged into its subdirectory", {"-R", "-T", "a", "a/sub"}, "", "a", "a/sub"},
      {"into a target directory below it", {"-R", "-t", "a/sub", "a"}, "", "a", "a/sub/a"},
      {"with its path", {"-R", "--parents", "a", "a/sub"}, "", "a", "a/sub/a"},
      {"with its path, into itself", {"-R", "--parents", "a", "a"}, "", "a", "a/a"},
      {"with a longer path", {"-R", "--parents", "a/sub", "a/sub/deep"}, "", "a/sub",
       "a/sub/deep/a/sub"},
  };
  const auto before = snapshot(dir);
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    run_request request;
    request.cwd = path(r.cwd);
    run_result result = dupo(r.args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dupo: cannot copy a directory, `" + r.shown_source +
                              "', into itself, `" + r.shown_dest + "'\n");
    EXPECT_EQ(changes(before, snapshot(dir)), "");
  }
}

TEST_F(dupo_tree_test, directory_copied_beside_itself_is_copied) {
  make_self_copy_fixture();
  struct row {
    std::vector<std::string> args;
    const char* copied_file;
  };
  const row rows[] = {
      {{"-R", "a", "ab/x"}, "ab/x/f"},
      {{"-R", "a/sub", "a"}, nullptr},  // the same file: refused as such, not as into itself
      {{"-R", "a/sub/deep", "a/deep2"}, "a/deep2"},
      {{"-R", "--parents", "a/sub/deep", "ab"}, "ab/a/sub/deep"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args[r.args.size() - 2] + " " + r.args.back());
    run_result result = dupo(r.args);
    if (r.copied_file == nullptr) {
      EXPECT_EQ(result.err, "dupo: `a/sub' and `a/sub' are the same file\n");
      continue;
    }
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(exists(r.copied_file));
  }
}

// The copy is judged by what the names lead to: the source seen again
// through a bind mount is itself, another directory bound in is not.
TEST_F(dupo_tree_test, directory_copied_into_itself_through_a_bind_mount_is_refused) {
  make_self_copy_fixture();
  make_dir("bound_a");
  make_dir("bound_ab");
  const bind_mount itself(path("a"), path("bound_a"));
  if (!itself.error.empty()) {
    GTEST_SKIP() << itself.error;
  }
  const bind_mount sibling(path("ab"), path("bound_ab"));
  ASSERT_EQ(sibling.error, "");
  const auto before = snapshot(path("a"));
  run_result refused = dupo({"-R", "a", "bound_a/sub/x"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "dupo: cannot copy a directory, `a', into itself, `bound_a/sub/x'\n");
  EXPECT_EQ(changes(before, snapshot(path("a"))), "");
  run_result copied = dupo({"-R", "a", "bound_ab/x"});
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.err, "");
  EXPECT_EQ(read_file("ab/x/f"), "f\n");
}

// --- a real installed tree ----------------------------------------------------

struct tree_entry {
  struct stat status;
  std::string link;  // contents of a symbolic link
};

// Maps each name relative to `top` to its entry, so that two trees can be compared name by name.
// `top` itself is not included, and links to directories are recorded but not entered. It uses
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::map<std::string, tree_entry> walk_tree(const std::string& top) {
  std::map<std::string, tree_entry> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    tree_entry item{};
    std::string name = entry.path().string();
    EXPECT_EQ(lstat(name.c_str(), &item.status), 0) << name;
    if (S_ISLNK(item.status.st_mode)) {
      item.link = fs::read_symlink(entry.path()).string();
    }
    entries.emplace(entry.path().lexically_relative(top).string(), item);
  }
  return entries;
}

// Compares a copy made with -a against its source, entry by entry, and
// checks that names sharing an inode in the source share one in the copy.
void expect_archive_copy(const std::string& source, const std::string& copy) {
  const std::map<std::string, tree_entry> from = walk_tree(source);
  const std::map<std::string, tree_entry> to = walk_tree(copy);
  // With equal counts, finding every source name in the copy below also proves that the copy has
  // no extra names.
  ASSERT_EQ(from.size(), to.size());
  // The two maps check both directions. If a and b share an inode in the source but not in the
  // copy, copies_of_inode holds two inodes for it; if unrelated files were joined in the copy,
  // sources_of_copy holds two sources.
  std::map<std::pair<dev_t, ino_t>, std::set<ino_t>> copies_of_inode;
  std::map<ino_t, std::set<std::pair<dev_t, ino_t>>> sources_of_copy;
  for (const auto& [name, original] : from) {
    SCOPED_TRACE(name);
    auto found = to.find(name);
    ASSERT_NE(found, to.end());
    const struct stat& a = original.status;
    const struct stat& b = found->second.status;
    EXPECT_EQ(a.st_mode, b.st_mode);
    // Root keeps the owners; anyone else is refused root's, silently, and
    // the copy stays theirs.
    EXPECT_EQ(b.st_uid, running_as_root() ? a.st_uid : ::geteuid());
    EXPECT_EQ(b.st_gid, running_as_root() ? a.st_gid : ::getegid());
    if (S_ISLNK(a.st_mode)) {
      EXPECT_EQ(original.link, found->second.link);
      // The modification time of a link is not compared here; only its mode, owner and contents
      // are.
      continue;
    }
    // Whole seconds only, so a file system that stores times more coarsely than the source's does
    // not fail the test.
    EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    if (S_ISREG(a.st_mode)) {
      EXPECT_EQ(file_contents(source + "/" + name), file_contents(copy + "/" + name));
      copies_of_inode[{a.st_dev, a.st_ino}].insert(b.st_ino);
      sources_of_copy[b.st_ino].insert({a.st_dev, a.st_ino});
    }
  }
  for (const auto& [inode, copies] : copies_of_inode) {
    EXPECT_EQ(copies.size(), 1u) << "source inode " << inode.second;
  }
  for (const auto& [inode, sources] : sources_of_copy) {
    EXPECT_EQ(sources.size(), 1u) << "copy inode " << inode;
  }
}

TEST_F(dupo_tree_test, archive_copy_of_an_installed_tree_matches_it) {
  int copied = 0;
  for (const char* tree : {"/usr/share/zoneinfo", "/usr/include/linux"}) {
    if (!fs::is_directory(tree)) {
      continue;
    }
    SCOPED_TRACE(tree);
    // The number makes the name unique and also counts the trees found, which decides about the
    // skip at the end.
    std::string dest = "copy" + std::to_string(copied++);
    run_result result = dupo({"-a", tree, dest});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    expect_archive_copy(tree, path(dest));
  }
  // With neither tree installed nothing was compared, and a skip says so where a pass would
  // mislead.
  if (copied == 0) {
    GTEST_SKIP() << "no installed tree to copy";
  }
}

}  // namespace
