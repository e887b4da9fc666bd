// dupo run by root against what another user prepares for it: a fifo or
// device node the copy makes exchanged for another file before its
// attributes are set, that user's fifo or file waiting at the destination
// name, a link of that user's in a sticky shared folder, and a copy opened
// while its ACL is still on its way. Each is staged by the unprivileged
// user, once at a moment held open for it and in a loop while root runs.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/acl_value.hpp"
#include "tests/attack.hpp"
#include "tests/harness.hpp"
#include "tests/tmpfs_mount.hpp"

namespace {

namespace fs = std::filesystem;

const std::string secret_bytes = "secret 51:e0:9a only root may read this";
constexpr int race_runs = 4;

class dupo_root_attack : public scratch_test {
 protected:
  // r/src/secret (root's, 0600), r/outside/victim (root's, 0600) and
  // r/outside/dir, which nothing may change, and r/share.
  void build_world(mode_t share_mode, bool share_is_attackers) {
    make_dir("r/src");
    write_file("r/src/secret", secret_bytes, 0600);
    make_dir("r/outside/dir");
    write_file("r/outside/victim", "victim\n", 0600);
    make_dir("r/share", share_mode);
    if (share_is_attackers) {
      ASSERT_EQ(::chown(path("r/share").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    }
  }

  run_result dupo_in_r(const std::vector<std::string>& args, run_request request = {}) const {
    request.cwd = path("r");
    if (request.timeout_seconds == 60) request.timeout_seconds = 20;
    return run("dupo", args, request);
  }

  // Regular files below r/share that hold the secret and that the
  // unprivileged user owns, or may read.
  std::vector<std::string> within_reach() const {
    std::vector<std::string> found;
    for (const std::string& name : files_holding(path("r/share"), path("r/src"), secret_bytes)) {
      const bool readable = as_unprivileged([&] {
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        return fd >= 0 ? 0 : 1;
      }) == 0;
      if (readable) found.push_back(name);
    }
    return found;
  }

  static int fail_unless(bool done) { return done ? 0 : 1; }

  // Whether process `pid`, a child of this one, has ended (it is left to
  // be waited for).
  static bool ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }

  // Waits, a few seconds at most, until process `pid` waits in an open or
  // has ended.
  static void waits_in_open(pid_t pid) {
    const std::string syscall_file = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string in_open = std::to_string(SYS_openat) + " ";
    for (int wait = 0; wait < 5000 && !ended(pid); ++wait) {
      std::ifstream state(syscall_file);
      std::string now;
      if (std::getline(state, now) && now.rfind(in_open, 0) == 0) return;
      ::usleep(1000);
    }
  }
};

// The fifo or device the copy makes is exchanged, while the run is held
// just after making it, with a file of root's in the same directory (an
// earlier copy): the file keeps its mode and owner, and the node's
// attributes go nowhere else.
TEST_F(dupo_root_attack, a_node_exchanged_just_after_it_is_made_passes_on_nothing) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  struct row {
    const char* what;
    mode_t type;
    std::string err;
  };
  const row rows[] = {
      {"fifo", S_IFIFO, "dupo: cannot create fifo `share/node': it was replaced after it was made\n"},
      {"device", S_IFCHR,
       "dupo: cannot create special file `share/node': it was replaced after it was made\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world(0755, true);
    if (::mknod(path("r/src/node").c_str(), r.type | 0600, makedev(1, 3)) != 0)
      GTEST_SKIP() << "cannot create device nodes here";
    ASSERT_EQ(::chmod(path("r/src/node").c_str(), 06777), 0);
    write_file("r/share/kept", secret_bytes, 0600);
    const std::string node = path("r/share/node");
    const std::string kept = path("r/share/kept");
    int exchanged = 0;
    run_request request;
    // Held for a moment just after the node is made.
    request.faults = {"mknodat:delay_exit=600000"};
    request.while_running = [&](pid_t) {
      // As soon as the node is there.
      struct stat made;
      for (int wait = 0; wait < 5000 && ::lstat(node.c_str(), &made) != 0; ++wait) ::usleep(1000);
      exchanged = as_unprivileged([&] { return fail_unless(exchange_names(node, kept)); }) == 0;
    };
    const run_result result = dupo_in_r({"-a", "src/node", "share/"}, request);
    ASSERT_EQ(exchanged, 1) << "the attacker never moved anything";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    // Root's file, now at the node's name, is as it was.
    const struct stat file = status_of("r/share/node");
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(read_file("r/share/node"), secret_bytes);
    fs::remove_all(path("r"));
  }
}

// Each new fifo is exchanged, back and forth as fast as one process can,
// with a link to a root file, on a tmpfs where that is fastest: the link's
// target never takes the fifo's set-ID mode.
TEST_F(dupo_root_attack, fifos_exchanged_with_links_in_a_loop_never_pass_on_their_mode) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  constexpr int fifos = 2;
  unsigned long moved = 0;
  for (int run_number = 0; run_number < race_runs; ++run_number) {
    build_world(0755, true);
    const tmpfs_mount ram(path("r/share"), "size=1m,mode=0755");
    if (!ram.error.empty()) GTEST_SKIP() << ram.error;
    std::vector<std::string> args = {"-a"};
    std::vector<std::string> names;
    std::vector<std::string> baits;
    for (int f = 0; f < fifos; ++f) {
      const std::string name = "n" + std::to_string(f);
      ASSERT_EQ(::mkfifo(path("r/src/" + name).c_str(), 0600), 0);
      ASSERT_EQ(::chmod(path("r/src/" + name).c_str(), 06777), 0);
      args.push_back("src/" + name);
      names.push_back(path("r/share/" + name));
      baits.push_back(path("r/share/" + name + ".bait"));
      make_symlink(path("r/outside/victim"), "r/share/" + name + ".bait");
    }
    args.push_back("share");
    give_to_unprivileged(path("r/share"));
    const auto outside_before = snapshot(path("r/outside"));
    // One worker to each fifo, exchanging in bursts with nothing between.
    attack_plan plan{move_kind::custom, names, baits, fifos};
    plan.move = [](const std::string& name, const std::string& bait, int) {
      bool any = false;
      for (int burst = 0; burst < 2000; ++burst) any = exchange_names(name, bait) || any;
      return any;
    };
    {
      attacker other(plan);
      for (int i = 0; i < 100; ++i) EXPECT_EQ(disorderly_end(dupo_in_r(args)), "");
      other.stop();
      moved += other.moves();
    }
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    ::umount2(path("r/share").c_str(), MNT_DETACH);
    fs::remove_all(path("r"));
  }
  EXPECT_GT(moved, 0u) << "the attacker never moved anything";
}

// Another user's fifo at the name root copies to, in a sticky shared
// folder: it takes the bytes only when that user could read the source,
// and only then is a reader waited for.
TEST_F(dupo_root_attack, another_users_fifo_takes_only_what_its_owner_could_read) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  const std::string refused =
      "dupo: cannot overwrite `share/f.bak': it belongs to another user, who may not read `";
  struct row {
    const char* what;
    std::vector<std::string> args;
    bool reader_first;  // a reader before the run; else one comes while it waits
    int status;
    std::string err;
    std::string read;       // what the fifo's reader gets
    bool replaced_by_file;  // a regular file of root's stands there afterwards
  };
  const row rows[] = {
      {"a secret, with a reader", {"src/secret", "share/f.bak"}, true, 1,
       refused + "src/secret'\n", "", false},
      {"a secret, no reader yet", {"src/secret", "share/f.bak"}, false, 1,
       refused + "src/secret'\n", "", false},
      {"a secret, replaced", {"--remove-destination", "src/secret", "share/f.bak"}, true, 0, "", "",
       true},
      {"open to all, with a reader", {"pub/notes", "share/f.bak"}, true, 0, "", "notes\n", false},
      {"open to all, the reader comes later", {"pub/notes", "share/f.bak"}, false, 0, "",
       "notes\n", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world(01777, false);
    make_dir("r/pub");
    write_file("r/pub/notes", "notes\n", 0644);
    const std::string fifo = path("r/share/f.bak");
    ASSERT_EQ(as_unprivileged([&] { return fail_unless(::mkfifo(fifo.c_str(), 0622) == 0); }), 0);
    descriptor reader(r.reader_first ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1);
    std::string got;
    run_request request;
    request.timeout_seconds = 10;
    if (!r.reader_first) {
      // Comes once the run had time to wait, then reads until the run
      // ends, without blocking on a run that never writes.
      request.while_running = [&](pid_t pid) {
        waits_in_open(pid);
        descriptor late(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
        for (int round = 0; round < 500 && !ended(pid); ++round) {
          got += drain(late.get());
          ::usleep(10000);
        }
        got += drain(late.get());
      };
    }
    const run_result result = dupo_in_r(r.args, request);
    if (r.reader_first) got = drain(reader.get());
    EXPECT_EQ(disorderly_end(result), "");
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(got, r.read);
    const struct stat after = status_of("r/share/f.bak");
    EXPECT_EQ(S_ISREG(after.st_mode), r.replaced_by_file);
    if (r.replaced_by_file) {
      EXPECT_EQ(after.st_uid, 0u);
      EXPECT_EQ(after.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(within_reach(), std::vector<std::string>{});
    reader.reset();
    fs::remove_all(path("r"));
  }
}

// A file another user made where root copies one that sits in a directory
// that user may not enter: its own mode bits are no invitation.
TEST_F(dupo_root_attack, a_file_planted_for_a_source_in_a_closed_directory_stays_empty) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  struct row {
    const char* what;
    mode_t directory_mode;
    bool written;
  };
  const row rows[] = {
      {"0644 in a 0700 directory", 0700, false},
      {"0644 in a 0750 directory of root's group", 0750, false},
      {"0644 in a 0755 directory, which the user could read anyway", 0755, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world(01777, false);
    make_dir("r/private", r.directory_mode);
    write_file("r/private/notes.txt", secret_bytes, 0644);
    const std::string planted = path("r/share/notes.txt");
    ASSERT_EQ(as_unprivileged([&] {
                const int fd = ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                return fail_unless(fd >= 0 && ::close(fd) == 0);
              }),
              0);
    const run_result result = dupo_in_r({"private/notes.txt", "share/notes.txt"});
    EXPECT_EQ(disorderly_end(result), "");
    if (r.written) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(read_file("r/share/notes.txt"), secret_bytes);
    } else {
      EXPECT_EQ(result.err,
                "dupo: cannot overwrite `share/notes.txt': it belongs to another user, who may not "
                "read `private/notes.txt'\n");
      EXPECT_EQ(read_file("r/share/notes.txt"), "");
    }
    fs::remove_all(path("r"));
  }
}

// A link of another user's in a sticky folder open to all, at the name
// root copies to: never followed, whatever fs.protected_symlinks says;
// --remove-destination and -f replace it. A link of root's own there is
// followed.
TEST_F(dupo_root_attack, a_link_planted_in_a_sticky_shared_folder_is_not_followed) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  const std::string refused = "dupo: not following symbolic link `share/";
  const std::string belongs = "' in a shared directory: it belongs to another user\n";
  struct row {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
    const char* now_a_file;  // in r/share, root's copy of the secret; or null
  };
  const row rows[] = {
      {"to a file", {"src/secret", "share/report"}, 1, refused + "report" + belongs, nullptr},
      {"to a file, -f", {"-f", "src/secret", "share/report"}, 0, "", "report"},
      {"to a file, --remove-destination",
       {"--remove-destination", "src/secret", "share/report"}, 0, "", "report"},
      {"to a directory", {"src/secret", "share/dirlink"}, 1, refused + "dirlink" + belongs,
       nullptr},
      {"to a directory, with a slash", {"src/secret", "share/dirlink/"}, 1,
       refused + "dirlink/" + belongs, nullptr},
      {"to a directory, two sources", {"src/secret", "src/secret", "share/dirlink"}, 1,
       refused + "dirlink" + belongs, nullptr},
      {"to a directory, a tree", {"-R", "src", "share/dirlink"}, 1,
       refused + "dirlink" + belongs, nullptr},
      // The kernel's rule looks at every link on the way, as this one does.
      {"on the way to a file", {"src/secret", "share/outlink/victim"}, 1,
       refused + "outlink" + belongs, nullptr},
      {"on the way to a file, -f", {"-f", "src/secret", "share/outlink/victim"}, 1,
       refused + "outlink" + belongs, nullptr},
      {"on the way to a file, --remove-destination",
       {"--remove-destination", "src/secret", "share/outlink/victim"}, 1,
       refused + "outlink" + belongs, nullptr},
      {"on the way to a new name", {"src/secret", "share/dirlink/new"}, 1,
       refused + "dirlink" + belongs, nullptr},
      {"on the way to a target directory", {"-t", "share/outlink/dir", "src/secret"}, 1,
       refused + "outlink" + belongs, nullptr},
      {"on the way to a directory, --parents", {"--parents", "src/secret", "share/outlink/dir"},
       1, refused + "outlink" + belongs, nullptr},
      {"in the target of root's own link", {"src/secret", "share/via/victim"}, 1,
       refused + "via" + belongs, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world(01777, false);
    const std::string share = path("r/share/");
    const std::string victim = path("r/outside/victim");
    const std::string target_dir = path("r/outside/dir");
    ASSERT_EQ(as_unprivileged([&] {
                return fail_unless(
                    ::symlink(victim.c_str(), (share + "report").c_str()) == 0 &&
                    ::symlink(target_dir.c_str(), (share + "dirlink").c_str()) == 0 &&
                    ::symlink(path("r/outside").c_str(), (share + "outlink").c_str()) == 0);
              }),
              0);
    make_symlink("outlink", "r/share/via");
    const auto outside_before = snapshot(path("r/outside"));
    const run_result result = dupo_in_r(r.args);
    EXPECT_EQ(disorderly_end(result), "");
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    EXPECT_EQ(within_reach(), std::vector<std::string>{});
    if (r.now_a_file != nullptr) {
      const std::string copy = std::string("r/share/") + r.now_a_file;
      EXPECT_TRUE(S_ISREG(status_of(copy).st_mode));
      EXPECT_EQ(status_of(copy).st_uid, 0u);
      EXPECT_EQ(read_file(copy), secret_bytes);
    }
    fs::remove_all(path("r"));
  }
  // Root's own link there is followed, as the kernel would.
  build_world(01777, false);
  write_file("r/mine", "mine\n", 0600);
  make_symlink(path("r/mine"), "r/share/own");
  const run_result own = dupo_in_r({"src/secret", "share/own"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(read_file("r/mine"), secret_bytes);
  // And on the way, as the user's own is in a folder of the user's.
  make_dir("r/mine_dir");
  make_symlink(path("r/mine_dir"), "r/share/own_dir");
  make_dir("r/users", 0755);
  give_to_unprivileged(path("r/users"));
  ASSERT_EQ(as_unprivileged([&] {
              return fail_unless(
                  ::symlink(path("r/mine_dir").c_str(), path("r/users/link").c_str()) == 0);
            }),
            0);
  for (const char* dest : {"share/own_dir/copy", "users/link/copy2"}) {
    const run_result through = dupo_in_r({"src/secret", dest});
    EXPECT_EQ(through.status, 0) << dest << ": " << through.err;
  }
  EXPECT_EQ(read_file("r/mine_dir/copy"), secret_bytes);
  EXPECT_EQ(read_file("r/mine_dir/copy2"), secret_bytes);
}

// The same folder, with the user exchanging a file and a directory of its
// own there with its links to root's file and directory while root copies
// onto and into them, again and again: root's never change. (Without -f, so that the user's own
// file stays there to be exchanged: a file root makes in its place the
// sticky folder keeps from the user.)
TEST_F(dupo_root_attack, a_file_or_directory_exchanged_with_a_link_in_a_sticky_folder_is_not_followed) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  unsigned long moved = 0;
  for (int run_number = 0; run_number < race_runs; ++run_number) {
    build_world(01777, false);
    write_file("r/src/notes", "notes\n", 0644);
    // A file and a directory of the user's, each with its link beside it.
    const std::string share = path("r/share/");
    const std::string victim = path("r/outside/victim");
    const std::string target_dir = path("r/outside/dir");
    ASSERT_EQ(as_unprivileged([&] {
                const int fd = ::open((share + "report").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                return fail_unless(
                    fd >= 0 && ::close(fd) == 0 && ::mkdir((share + "d").c_str(), 0777) == 0 &&
                    ::symlink(victim.c_str(), (share + "report.bait").c_str()) == 0 &&
                    ::symlink(target_dir.c_str(), (share + "d.bait").c_str()) == 0);
              }),
              0);
    const auto outside_before = snapshot(path("r/outside"));
    {
      attacker other({move_kind::exchange,
                      {share + "report", share + "d"},
                      {share + "report.bait", share + "d.bait"},
                      2});
      for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(disorderly_end(dupo_in_r({"src/notes", "share/report"})), "");
        EXPECT_EQ(disorderly_end(dupo_in_r({"src/secret", "share/report"})), "");
        EXPECT_EQ(disorderly_end(dupo_in_r({"src/secret", "share/d"})), "");
      }
      other.stop();
      moved += other.moves();
    }
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    EXPECT_EQ(within_reach(), std::vector<std::string>{});
    fs::remove_all(path("r"));
  }
  EXPECT_GT(moved, 0u) << "the attacker never moved anything";
}

// A hard link to root's file, put by the user in the user's own folder at
// the name root copies to: the kernel's rule for hard links keeps the user
// from making it only where that rule is on, so root makes the link under
// a name aside and the user moves it into place, as it could make it
// itself with the rule off. Root's file never changes; -f,
// --remove-destination and -b put the link out of the way. Root's own
// file with two links in root's own folder is written as before.
TEST_F(dupo_root_attack, a_hard_link_to_roots_file_in_a_users_folder_is_not_written_through) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  // What a refusal of planted link `name` says.
  const auto refusal = [](const std::string& name) {
    return "dupo: cannot overwrite `share/" + name +
           "': it has other hard links, and other users may write its directory\n";
  };
  struct row {
    const char* what;
    const char* planted;  // below r/share
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const row rows[] = {
      {"named whole", "x", {"src/secret", "share/x"}, 1, refusal("x")},
      {"-p", "x", {"-p", "src/secret", "share/x"}, 1, refusal("x")},
      {"-a", "x", {"-a", "src/secret", "share/x"}, 1, refusal("x")},
      {"in a tree", "src/secret", {"-R", "src", "share"}, 1, refusal("src/secret")},
      {"into the folder", "secret", {"src/secret", "share"}, 1, refusal("secret")},
      {"-f", "x", {"-f", "src/secret", "share/x"}, 0, ""},
      {"--remove-destination", "x", {"--remove-destination", "src/secret", "share/x"}, 0, ""},
      {"-b", "x", {"-b", "src/secret", "share/x"}, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world(0755, true);
    make_dir("r/share/src", 0755);
    give_to_unprivileged(path("r/share/src"));
    const std::string planted = path("r/share/") + r.planted;
    const std::string aside = path("r/share/aside");
    ASSERT_EQ(::link(path("r/outside/victim").c_str(), aside.c_str()), 0);
    ASSERT_EQ(as_unprivileged([&] { return fail_unless(::rename(aside.c_str(), planted.c_str()) == 0); }),
              0)
        << "the user could not move the link into place";
    const auto outside_before = snapshot(path("r/outside"));
    const run_result result = dupo_in_r(r.args);
    EXPECT_EQ(disorderly_end(result), "");
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    EXPECT_EQ(within_reach(), std::vector<std::string>{});
    fs::remove_all(path("r"));
  }
  build_world(0755, false);
  write_file("r/mine", "mine\n", 0600);
  ASSERT_EQ(::link(path("r/mine").c_str(), path("r/mine.2").c_str()), 0);
  const run_result own = dupo_in_r({"src/secret", "mine"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(read_file("r/mine.2"), secret_bytes);
}

// -a of files and fifos whose ACL shuts the user out though their mode is
// 0644: the user, opening each copy as it appears, never gets one open,
// neither in a loop nor while the run is held just before giving an ACL.
TEST_F(dupo_root_attack, a_copy_is_never_open_to_a_user_its_acl_shuts_out) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  const std::string denies = shut_out(unprivileged_uid());
  struct row {
    const char* what;
    int files;
    int fifos;
    std::vector<std::string> faults;  // strace's, to hold the run
    int runs;
    std::vector<std::string> options = {"-a"};
  };
  // With the mode not kept, the mode step comes before the ACL and the
  // copy's creation may not be narrowed at all.
  const std::vector<std::string> mode_not_kept = {"-a", "--no-preserve=mode"};
  const std::vector<std::string> owner_and_xattr = {"--preserve=ownership,xattr"};
  const std::vector<std::string> xattr_alone = {"--preserve=xattr"};
  // Without -R a fifo would be read as data.
  const std::vector<std::string> xattr_alone_as_fifo = {"-R", "--preserve=xattr"};
  const std::string held_file = "fsetxattr:delay_enter=500000";
  const std::string held_fifo = "setxattr:delay_enter=500000";
  const row rows[] = {
      {"in a loop", 20, 10, {}, race_runs},
      {"held before the ACL", 1, 0, {held_file}, 1},
      {"held before the fifo's ACL", 0, 1, {held_fifo}, 1},
      {"in a loop, the mode not kept", 20, 10, {}, race_runs, mode_not_kept},
      {"held before the ACL, the mode not kept", 1, 0, {held_file}, 1, mode_not_kept},
      {"held before the fifo's ACL, the mode not kept", 0, 1, {held_fifo}, 1, mode_not_kept},
      {"held before the ACL, owner and xattr kept", 1, 0, {held_file}, 1, owner_and_xattr},
      {"held before the ACL, xattr alone", 1, 0, {held_file}, 1, xattr_alone},
      {"held before the fifo's ACL, xattr alone", 0, 1, {held_fifo}, 1, xattr_alone_as_fifo},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    unsigned long seen = 0;
    for (int run_number = 0; run_number < r.runs; ++run_number) {
      build_world(0755, false);
      make_dir("r/loot", 0700);
      give_to_unprivileged(path("r/loot"));
      std::vector<std::string> args = r.options;
      std::vector<std::string> copies;
      for (int f = 0; f < r.files + r.fifos; ++f) {
        const std::string name = "src/f" + std::to_string(f);
        if (f < r.files) {
          write_file("r/" + name, secret_bytes, 0644);
        } else {
          ASSERT_EQ(::mkfifo(path("r/" + name).c_str(), 0644), 0);
        }
        const int set =
            ::setxattr(path("r/" + name).c_str(), access_acl, denies.data(), denies.size(), 0);
        if (set != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
          GTEST_SKIP() << "the scratch file system keeps no ACLs";
        ASSERT_EQ(set, 0);
        args.push_back(name);
        copies.push_back(path("r/share/f" + std::to_string(f)));
      }
      args.push_back("share");
      const std::string loot = path("r/loot/caught");
      // Opens every copy there is; what opens is kept in the loot.
      attack_plan plan{move_kind::custom, {path("r/share")}, {loot}};
      plan.move = [&copies](const std::string&, const std::string& caught, int) {
        bool any = false;
        for (const std::string& copy : copies) {
          const int fd = ::open(copy.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
          if (fd < 0) {
            any = any || errno != ENOENT;
            continue;
          }
          any = true;
          const std::string got = "opened " + copy + ": " + drain(fd) + "\n";
          ::close(fd);
          const int out = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
          if (out >= 0) {
            if (::write(out, got.data(), got.size()) < 0) {
            }
            ::close(out);
          }
        }
        return any;
      };
      run_request request;
      request.faults = r.faults;
      run_result result;
      {
        attacker other(plan);
        result = dupo_in_r(args, request);
        other.stop();
        seen += other.moves();
      }
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_FALSE(exists("r/loot/caught")) << file_contents(loot);
      fs::remove_all(path("r"));
    }
    EXPECT_GT(seen, 0u) << "the attacker never found a copy to open";
  }
}

}  // namespace
