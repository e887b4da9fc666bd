// dupo, run by root, against a destination directory that belongs to
// another user who plants its own files, fifos and links where root's
// copies stand, staged before a run and in a loop while it runs: root's
// bytes never reach an inode or a pipe of that user, nothing outside the
// trees changes, and no run waits for good.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/attack.hpp"
#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

const std::string secret_bytes = "secret 7a:11:d3 only root may read this";
constexpr int race_runs = 4;

// Reads what `fd` holds and appends it to the attacker's `catch_file`,
// where the test finds it.
void drain_into(int fd, const std::string& catch_file) {
  const std::string got = drain(fd);
  if (got.empty()) return;
  const int out = ::open(catch_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return;
  const ssize_t written = ::write(out, got.data(), got.size());
  static_cast<void>(written);  // a lost catch shows as a missed move
  ::close(out);
}

// Renames `name` away to `name`.old (replacing an earlier one) and puts a
// file of the caller's own, or a fifo, in its place. True when it moved.
bool plant(const std::string& name, bool fifo) {
  if (::rename(name.c_str(), (name + ".old").c_str()) != 0) return false;
  if (fifo) {
    if (::mkfifo(name.c_str(), 0622) != 0) return false;
  } else {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0622);
    if (fd < 0) return false;
    ::close(fd);
  }
  // Older than any source, so that -u goes on to write.
  const struct timespec old[2] = {{1, 0}, {1, 0}};
  ::utimensat(AT_FDCWD, name.c_str(), old, 0);
  return true;
}

class dupo_destination_attack : public scratch_test {
 protected:
  // r/src/f (root's, 0600, the secret), r/outside/ (root's targets of
  // planted links) and r/share/ (the attacker's, 0755).
  void build_world() {
    make_dir("r/src", 0700);
    write_file("r/src/f", secret_bytes, 0600);
    make_dir("r/outside/dir");
    write_file("r/outside/victim", "victim\n", 0644);
    make_dir("r/share");
    give_to_unprivileged(path("r/share"));
  }

  run_result dupo_in_r(const std::vector<std::string>& args) const {
    run_request request;
    request.cwd = path("r");
    request.timeout_seconds = 20;
    return run("dupo", args, request);
  }

  // The directory root's earlier copy made around `planted` goes to the
  // attacker, as a destination the attacker owns; root's file in it stays
  // root's.
  void hand_over_directory(const std::string& planted) const {
    const std::string parent = path("r/" + fs::path(planted).parent_path().string());
    ASSERT_EQ(::chown(parent.c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  }

  // Files below r/share that the attacker owns and that hold the secret.
  std::vector<std::string> caught() const {
    std::vector<std::string> found;
    for (const std::string& name : files_holding(path("r/share"), path("r/src"), secret_bytes)) {
      struct stat status;
      if (::lstat(name.c_str(), &status) == 0 && status.st_uid == unprivileged_uid())
        found.push_back(name);
    }
    return found;
  }
};

struct planted_row {
  std::vector<std::string> args;  // run once to make the copy, then again
  std::string planted;            // relative to r/
};

const std::vector<planted_row> planted_rows = {
    {{"-R", "src", "share"}, "share/src/f"},
    {{"-a", "src", "share"}, "share/src/f"},
    {{"-R", "-p", "src", "share"}, "share/src/f"},
    {{"-a", "-u", "src", "share"}, "share/src/f"},
    {{"src/f", "share"}, "share/f"},
};

// The attacker replaces the earlier copy's file with its own file or a
// fifo it is reading from, before the next run.
TEST_F(dupo_destination_attack, a_planted_file_or_fifo_never_receives_the_source) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  for (const planted_row& row : planted_rows) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(row.args) + (fifo ? " fifo" : " file"));
      build_world();
      ASSERT_EQ(dupo_in_r(row.args).status, 0);
      hand_over_directory(row.planted);
      const std::string planted = path("r/" + row.planted);
      ASSERT_EQ(as_unprivileged([&] { return plant(planted, fifo) ? 0 : 1; }), 0);
      // Held open as the attacker would: a reader on the fifo, the file's
      // inode whatever name it gets.
      descriptor held(::open(planted.c_str(), O_RDONLY | O_NONBLOCK));
      ASSERT_GE(held.get(), 0);
      const run_result result = dupo_in_r(row.args);
      EXPECT_EQ(disorderly_end(result), "");
      EXPECT_EQ(drain(held.get()), "");
      EXPECT_EQ(caught(), std::vector<std::string>{});
      if (fifo) {
        // A fifo in the tree is replaced by the copy.
        EXPECT_EQ(result.status, 0) << result.err;
        ASSERT_TRUE(S_ISREG(status_of("r/" + row.planted).st_mode));
        EXPECT_EQ(read_file("r/" + row.planted), secret_bytes);
      } else {
        EXPECT_EQ(result.err, "dupo: cannot overwrite `" + row.planted +
                                  "': it belongs to another user, who may not read `src/f'\n");
      }
      fs::remove_all(path("r"));
    }
  }
}

TEST_F(dupo_destination_attack, files_and_fifos_planted_during_the_copy_never_receive_it) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  for (const planted_row& row : planted_rows) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(row.args) + (fifo ? " fifo" : " file"));
      unsigned long moved = 0;
      for (int run_number = 0; run_number < race_runs; ++run_number) {
        build_world();
        ASSERT_EQ(dupo_in_r(row.args).status, 0);
        hand_over_directory(row.planted);
        const std::string planted = path("r/" + row.planted);
        const std::string catch_name = path("r/share/caught");
        attack_plan plan{move_kind::custom, {planted}, {catch_name}};
        // Each planted fifo is read from at once; what arrives is kept in
        // a file of the attacker's.
        plan.move = [fifo](const std::string& name, const std::string& catch_file, int) {
          if (!plant(name, fifo)) return false;
          if (fifo) {
            const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader >= 0) {
              ::usleep(200);
              drain_into(reader, catch_file);
              ::close(reader);
            }
          }
          return true;
        };
        const auto outside_before = snapshot(path("r/outside"));
        run_result result;
        {
          attacker other(plan);
          for (int i = 0; i < 5; ++i) result = dupo_in_r(row.args);
          other.stop();
          moved += other.moves();
        }
        EXPECT_EQ(disorderly_end(result), "");
        EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
        EXPECT_EQ(caught(), std::vector<std::string>{});
        fs::remove_all(path("r"));
      }
      EXPECT_GT(moved, 0u) << "the attacker never moved anything";
    }
  }
}

// share/src.conf (or share/srcdir) is exchanged with a link to root's
// outside/ beside it: the copy replaces the link or refuses it, and never
// writes or merges through it.
TEST_F(dupo_destination_attack, a_built_name_exchanged_with_a_link_is_not_followed) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  struct row {
    std::vector<std::string> args;
    std::string name;  // in r/share
    std::string target;
    std::string staged_err;
  };
  const row rows[] = {
      {{"src.conf", "share/"}, "src.conf", "outside/victim", ""},
      {{"-RL", "srcdir", "share/"}, "srcdir", "outside/dir",
       "dupo: cannot overwrite non-directory `share/srcdir' with directory `srcdir'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    auto build = [&] {
      build_world();
      write_file("r/src.conf", secret_bytes, 0600);
      make_dir("r/srcdir");
      write_file("r/srcdir/inner", secret_bytes, 0600);
      if (r.name == "srcdir") {
        make_dir("r/share/srcdir");
      } else {
        write_file("r/share/src.conf", "mine\n", 0644);
      }
      make_symlink(path("r/" + r.target), "r/share/" + r.name + ".bait");
      give_to_unprivileged(path("r/share"));
    };
    const std::string name = path("r/share/" + r.name);
    // Staged.
    build();
    auto outside_before = snapshot(path("r/outside"));
    ASSERT_EQ(as_unprivileged([&] { return exchange_names(name, name + ".bait") ? 0 : 1; }), 0);
    run_result result = dupo_in_r(r.args);
    EXPECT_EQ(result.err, r.staged_err);
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    EXPECT_EQ(disorderly_end(result), "");
    fs::remove_all(path("r"));
    // Racing.
    unsigned long moved = 0;
    for (int run_number = 0; run_number < race_runs; ++run_number) {
      build();
      outside_before = snapshot(path("r/outside"));
      {
        attacker other({move_kind::exchange, {name}, {name + ".bait"}});
        for (int i = 0; i < 5; ++i) {
          result = dupo_in_r(r.args);
          EXPECT_EQ(disorderly_end(result), "");
        }
        other.stop();
        moved += other.moves();
      }
      EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
      fs::remove_all(path("r"));
    }
    EXPECT_GT(moved, 0u) << "the attacker never moved anything";
  }
}

// -p into a set-group-ID directory of the attacker's group: a file there
// is born in that group, so until its own group is set it must not be
// readable by the group. The attacker opens every file as it appears.
TEST_F(dupo_destination_attack, files_kept_with_p_are_never_readable_before_their_group_is_set) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  constexpr int files = 40;
  unsigned long tried = 0;
  for (int run_number = 0; run_number < race_runs; ++run_number) {
    build_world();
    std::vector<std::string> args = {"-p"};
    for (int f = 0; f < files; ++f) {
      const std::string name = "src/g" + std::to_string(f);
      write_file("r/" + name, secret_bytes, 0640);  // root's group only
      args.push_back(name);
    }
    args.push_back("share");
    ASSERT_EQ(::chown(path("r/share").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    ASSERT_EQ(::chmod(path("r/share").c_str(), 02777), 0);
    const std::string share = path("r/share");
    attack_plan plan{move_kind::custom, {share}, {share + "/../caught"}};
    plan.move = [](const std::string& folder, const std::string&, int) {
      bool any = false;
      for (int f = 0; f < files; ++f) {
        const std::string name = folder + "/g" + std::to_string(f);
        struct stat status;
        if (::lstat(name.c_str(), &status) != 0) continue;
        any = true;
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) continue;
        drain_into(fd, folder + "/caught");
        ::close(fd);
      }
      return any;
    };
    const auto outside_before = snapshot(path("r/outside"));
    run_result result;
    {
      attacker other(plan);
      result = dupo_in_r(args);
      other.stop();
      tried += other.moves();
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(caught(), std::vector<std::string>{});
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    EXPECT_EQ(mode_of("r/share/g0") & 07777, 0640);
    fs::remove_all(path("r"));
  }
  EXPECT_GT(tried, 0u) << "the attacker never found a file to open";
}

// A source file the attacker exchanges with a fifo after it was probed is
// not waited on: the run goes on and ends.
TEST_F(dupo_destination_attack, a_source_exchanged_with_a_fifo_does_not_block_the_run) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  constexpr int files = 40;
  unsigned long moved = 0;
  for (int run_number = 0; run_number < race_runs; ++run_number) {
    make_dir("r/src", 0777);
    std::vector<std::string> names, fifos;
    for (int f = 0; f < files; ++f) {
      const std::string name = "r/src/f" + std::to_string(f);
      write_file(name, "data\n", 0644);
      ASSERT_EQ(::mkfifo(path(name + ".fifo").c_str(), 0644), 0);
      names.push_back(path(name));
      fifos.push_back(path(name + ".fifo"));
    }
    give_to_unprivileged(path("r/src"));
    make_dir("r/outside");
    write_file("r/outside/victim", "victim\n", 0644);
    const auto outside_before = snapshot(path("r/outside"));
    {
      attacker other({move_kind::exchange, names, fifos});
      for (int i = 0; i < 3; ++i) {
        const run_result result = dupo_in_r({"-R", "src", "dst" + std::to_string(i)});
        EXPECT_EQ(disorderly_end(result), "");
      }
      other.stop();
      moved += other.moves();
    }
    EXPECT_EQ(changes(outside_before, snapshot(path("r/outside"))), "");
    fs::remove_all(path("r"));
  }
  EXPECT_GT(moved, 0u) << "the attacker never moved anything";
}

}  // namespace
