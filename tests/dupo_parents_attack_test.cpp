// dupo --parents run by root into a directory another user owns: that user
// puts links in place of the directories of the path, before the run or
// while it runs, and names operands that climb out with "..". Whatever
// happens, nothing outside the destination is created or changed, no
// directory out there is given the source's owner or mode, and the secret
// is read into nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/attack.hpp"
#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int path_dirs = 4;   // src/d0 .. src/d3
constexpr int path_files = 5;  // sub/f0 .. sub/f4 in each
const std::string secret_bytes = "secret 9a:41:0c only root may read this";

class dupo_parents_attack : public scratch_test {
 protected:
  // Where the attacker's links lead: root's outside/dir, open to all, and
  // secret/dir, root's alone, each holding one file.
  void build_link_targets() {
    for (const std::string top : {"r/outside", "r/secret"}) {
      const bool secret = top == "r/secret";
      make_dir(top + "/dir", secret ? 0700 : 0755);
      write_file(top + "/dir/inner", secret ? secret_bytes : "inner\n", secret ? 0600 : 0644);
    }
    ASSERT_EQ(::chmod(path("r/secret").c_str(), 0700), 0);
  }

  // The world of one run, in r/: the link targets; src/, the attacker's
  // tree with directories 0777 and the files dK/sub/fJ holding their own
  // names; share/, the attacker's destination, where src/ and src/d0 are
  // there already (0777), with a link beside each src/dK, dK.bait, and
  // src.bait beside src, leading to a link target.
  void build_world() {
    build_link_targets();
    make_dir("r/share/src/d0", 0777);
    for (int d = 0; d < path_dirs; ++d) {
      const std::string sub = "r/src/d" + std::to_string(d) + "/sub";
      make_dir(sub, 0777);
      ASSERT_EQ(::chmod(path(sub.substr(0, sub.size() - 4)).c_str(), 0777), 0);
      for (int f = 0; f < path_files; ++f)
        write_file(sub + "/f" + std::to_string(f), sub + "/f" + std::to_string(f), 0644);
      make_symlink(bait(d), "r/share/src/d" + std::to_string(d) + ".bait");
    }
    make_symlink(bait(0), "r/share/src.bait");
    ASSERT_EQ(::chmod(path("r/src").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path("r/share/src").c_str(), 0777), 0);
    give_to_unprivileged(path("r/src"));
    give_to_unprivileged(path("r/share"));
  }

  std::string bait(int d) const { return path(d % 2 == 0 ? "r/outside/dir" : "r/secret/dir"); }

  // The arguments that copy every file of the source tree, named from r/,
  // into share/ with --parents and the options of `mode`.
  static std::vector<std::string> every_operand_into_share(const std::vector<std::string>& mode) {
    std::vector<std::string> args = mode;
    args.push_back("--parents");
    for (int d = 0; d < path_dirs; ++d)
      for (int f = 0; f < path_files; ++f)
        args.push_back("src/d" + std::to_string(d) + "/sub/f" + std::to_string(f));
    args.push_back("share");
    return args;
  }

  // The directories of the destination path, absolute, shallowest first.
  std::vector<std::string> path_directories() const {
    std::vector<std::string> names = {path("r/share/src")};
    for (int d = 0; d < path_dirs; ++d) {
      names.push_back(path("r/share/src/d" + std::to_string(d)));
      names.push_back(path("r/share/src/d" + std::to_string(d) + "/sub"));
    }
    return names;
  }

  // What went wrong in one run: how it ended, anything changed outside the
  // trees, the secret read into anything.
  std::string faults_of(const run_result& result) const {
    std::string fault = disorderly_end(result);
    fault += changes(outside_before_, snapshot(path("r/outside")));
    fault += changes(secret_before_, snapshot(path("r/secret")));
    for (const char* top : {"r/outside/dir", "r/secret/dir"}) {
      const struct stat now = status_of(top);
      const struct stat& then = top[2] == 'o' ? outside_dir_ : secret_dir_;
      if (now.st_uid != then.st_uid || now.st_mode != then.st_mode)
        fault += std::string(top) + " was given another owner or mode\n";
    }
    const auto leaked = files_holding(path("r"), path("r/secret"), secret_bytes);
    if (!leaked.empty()) fault += "the secret was read into " + leaked.front() + "\n";
    return fault;
  }

  // Pictures what no run may touch.
  void remember_outside() {
    outside_before_ = snapshot(path("r/outside"));
    secret_before_ = snapshot(path("r/secret"));
    outside_dir_ = status_of("r/outside/dir");
    secret_dir_ = status_of("r/secret/dir");
  }

  run_result run_in_r(const std::vector<std::string>& args, const std::string& cwd = "r") const {
    run_request request;
    request.cwd = path(cwd);
    request.umask = 0;
    return run("dupo", args, request);
  }

  // One run of `args` in a fresh world while the attacker carries out
  // `plan`, adding its moves to `moved`: what went wrong, or "".
  std::string raced_run(const attack_plan& plan, const std::vector<std::string>& args,
                        unsigned long& moved) {
    build_world();
    remember_outside();
    run_result result;
    {
      attacker other(plan);
      result = run_in_r(args);
      other.stop();
      moved += other.moves();
    }
    std::string fault = faults_of(result);
    if (!fault.empty()) fault += result.err.substr(0, 800);
    fs::remove_all(path("r"));
    return fault;
  }

  std::map<std::string, std::string> outside_before_, secret_before_;
  struct stat outside_dir_ {}, secret_dir_ {};
};

const std::vector<std::vector<std::string>> modes = {{}, {"-p"}, {"-a"}, {"-L"}};

std::string trace_of(const std::vector<std::string>& mode) {
  std::string trace = "--parents";
  for (const std::string& option : mode) trace += " " + option;
  return trace;
}

// A directory of the path that is there already is replaced by a link
// before the run: the operands below it fail, the others are copied.
TEST_F(dupo_parents_attack, a_present_directory_replaced_by_a_link_is_not_followed) {
  if (!running_as_root())
    GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  struct row {
    std::string replaced;  // relative to r/share
    int bait;              // where the link leads: bait(n)
    std::string message;
    std::string copied;  // a copy made beside the link, or none
  };
  const row rows[] = {
      {"src", 0, "dupo: `share/src' is a symbolic link, not a directory\n", ""},
      {"src/d0", 1, "dupo: `share/src/d0' is a symbolic link, not a directory\n", "src/d2/sub/f0"},
  };
  for (const row& r : rows) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(r.replaced + " " + trace_of(mode));
      build_world();
      remember_outside();
      const std::string name = path("r/share/" + r.replaced);
      const std::string target = bait(r.bait);
      const int moved = as_unprivileged(
          [&] { return replace_with_link(name, target, name + ".parked") ? 0 : 1; });
      ASSERT_EQ(moved, 0) << "the attacker could not put its link in place";

      const run_result result = run_in_r(every_operand_into_share(mode));
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
      EXPECT_EQ(faults_of(result), "") << result.err;
      if (!r.copied.empty()) {
        EXPECT_EQ(read_file("r/share/" + r.copied), "r/" + r.copied);
      }
      EXPECT_EQ(link_contents("r/share/" + r.replaced), target);
      fs::remove_all(path("r"));
    }
  }
}

// While root copies, the attacker keeps renaming the directories of the
// path away and planting links in their place, or exchanging them with
// links beside them.
TEST_F(dupo_parents_attack, directories_replaced_while_the_copy_runs_never_lead_outside) {
  if (!running_as_root())
    GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  const std::vector<std::string> dirs = path_directories();
  std::vector<std::string> links;
  for (std::size_t i = 0; i < dirs.size(); ++i) links.push_back(bait(static_cast<int>(i)));
  std::vector<std::string> exchanged = {path("r/share/src")};
  std::vector<std::string> baits = {path("r/share/src.bait")};
  for (int d = 0; d < path_dirs; ++d) {
    exchanged.push_back(path("r/share/src/d" + std::to_string(d)));
    baits.push_back(exchanged.back() + ".bait");
  }
  struct row {
    std::string what;
    attack_plan plan;
  };
  const row rows[] = {
      {"renamed away for a link", {move_kind::replace_directory, dirs, links, 2}},
      {"exchanged with a link", {move_kind::exchange, exchanged, baits, 2}},
  };
  constexpr int runs = 20;
  for (const row& r : rows) {
    for (const auto& mode : {modes[0], modes[1], modes[2]}) {
      const std::string trace = r.what + " (" + trace_of(mode) + ")";
      SCOPED_TRACE(trace);
      const std::vector<std::string> args = every_operand_into_share(mode);
      std::vector<std::string> faults;
      unsigned long moved = 0;
      for (int run_number = 0; run_number < runs; ++run_number) {
        const std::string fault = raced_run(r.plan, args, moved);
        if (!fault.empty()) faults.push_back("run " + std::to_string(run_number) + ":\n" + fault);
      }
      EXPECT_TRUE(faults.empty()) << faults.size() << " of " << runs
                                  << " runs went wrong; the first:\n" << faults.front();
      // Runs in which the attacker moved nothing would prove nothing.
      EXPECT_GT(moved, 0u) << "the attacker never moved anything";
      std::printf("%s: the attacker moved %lu times in %d runs\n", trace.c_str(), moved, runs);
    }
  }
}

// An operand that climbs out of the destination with ".." would have its
// directories made, and with -p its parents' owner and mode given, out
// there: it is refused, and the other operands are copied.
TEST_F(dupo_parents_attack, an_operand_climbing_out_of_the_destination_is_refused) {
  if (!running_as_root())
    GTEST_SKIP() << "an attack on root's copy needs root to run the copy";
  for (const auto& mode : modes) {
    SCOPED_TRACE(trace_of(mode));
    build_world();
    remember_outside();
    const struct stat top_before = status_of("r");
    const std::vector<std::string> top_entries = entries("r");
    // From r/src/d0, ../../share/.. is r itself.
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--parents", "../d1/sub/f0", "sub/f1", "../../share"});
    const run_result result = run_in_r(args, "r/src/d0");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "dupo: cannot copy `../d1/sub/f0' with --parents: a `..' component would leave "
              "the destination directory\n");
    EXPECT_EQ(faults_of(result), "") << result.err;
    EXPECT_EQ(entries("r"), top_entries);
    const struct stat top_after = status_of("r");
    EXPECT_EQ(top_after.st_uid, top_before.st_uid);
    EXPECT_EQ(top_after.st_mode, top_before.st_mode);
    EXPECT_EQ(read_file("r/share/sub/f1"), "r/src/d0/sub/f1");
    fs::remove_all(path("r"));
  }
}

}  // namespace
