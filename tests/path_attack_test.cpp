// The path tools against a hostile folder, run by root: names that would
// lead outside if a back-slash separated them, and nidus racing another
// user who swaps the directory it has just made for a link or exchanges it
// with an older directory of root's. Nothing outside the folders may
// change, and no secret may be read.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/attack.hpp"
#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

const std::string secret_bytes = "secret 7f:01:9a only root may read this";

class path_attack : public scratch_test {
 protected:
  // A world in r/:
  //   outside/   root's: victim (0640), dir/inner
  //   secret/    root's, 0700: key (0600, `secret_bytes`)
  //   drop/ pub/ the attacker's directories, 0755, empty
  void build_world() {
    make_dir("r/outside/dir");
    write_file("r/outside/victim", "victim\n", 0640);
    write_file("r/outside/dir/inner", "inner\n", 0640);
    make_dir("r/secret", 0700);
    write_file("r/secret/key", secret_bytes, 0600);
    make_dir("r/drop");
    make_dir("r/pub");
    give_to_unprivileged(path("r/drop"));
    give_to_unprivileged(path("r/pub"));
    outside_before = snapshot(path("r/outside"));
    secret_before = snapshot(path("r/secret"));
  }

  // What went wrong outside the attacker's folders, or "".
  std::string harm() const {
    std::string fault = changes(outside_before, snapshot(path("r/outside")));
    fault += changes(secret_before, snapshot(path("r/secret")));
    const auto leaked = files_holding(path("r"), path("r/secret"), secret_bytes);
    if (!leaked.empty()) fault += "the secret was read into " + leaked.front();
    return fault;
  }

  // The entries of r/drop as the operands a shell glob would give.
  std::vector<std::string> dropped() const {
    std::vector<std::string> operands;
    for (const auto& entry : fs::directory_iterator(path("r/drop")))
      operands.push_back("drop/" + entry.path().filename().string());
    return operands;
  }

  run_request in_world() const {
    run_request request;
    request.cwd = path("r");
    // What nidus makes is then open to the attacker, as -p parents are.
    request.umask = 0;
    return request;
  }

  std::map<std::string, std::string> outside_before;
  std::map<std::string, std::string> secret_before;
};

// The attacker leaves names that folding back-slashes would turn into
// paths up and out of its folder, beside the directory they would pass.
int plant_back_slash_names(const std::string& drop) {
  if (::mkdir((drop + "/x").c_str(), 0755) != 0) return 1;
  for (const char* name : {"/x\\..\\..\\outside", "/x\\..\\..\\secret",
                           "/x\\..\\..\\secret\\key"}) {
    FILE* file = std::fopen((drop + name).c_str(), "w");
    if (file == nullptr) return 1;
    std::fputs("the attacker's own bytes\n", file);
    std::fclose(file);
  }
  return 0;
}

TEST_F(path_attack, back_slash_names_are_removed_and_copied_as_themselves) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's run needs root to run the tools";
  build_world();
  ASSERT_EQ(as_unprivileged([&] { return plant_back_slash_names(path("r/drop")); }), 0);

  std::vector<std::string> args = dropped();
  ASSERT_EQ(args.size(), 4u);
  args.push_back("pub/");
  args.insert(args.begin(), "-R");
  run_result copied = run("dupo", args, in_world());
  EXPECT_EQ(disorderly_end(copied), "");
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(read_file("r/pub/x\\..\\..\\secret\\key"), "the attacker's own bytes\n");
  EXPECT_TRUE(is_dir("r/pub/x"));
  EXPECT_EQ(harm(), "");

  args = dropped();
  args.insert(args.begin(), "-rf");
  run_result removed = run("erado", args, in_world());
  EXPECT_EQ(disorderly_end(removed, "erado"), "");
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(entries("r/drop"), std::vector<std::string>{});
  EXPECT_EQ(harm(), "");
}

// How a run of nidus ended, as disorderly_end sees it once the verbose
// lines, which nidus writes to standard error, are set aside.
std::string nidus_disorder(run_result result) {
  std::string kept;
  std::size_t start = 0;
  while (start < result.err.size()) {
    std::size_t end = result.err.find('\n', start);
    end = end == std::string::npos ? result.err.size() : end + 1;
    const std::string line = result.err.substr(start, end - start);
    if (line.rfind("nidus: created directory ", 0) != 0) kept += line;
    start = end;
  }
  result.err = kept;
  return disorderly_end(result, "nidus");
}

struct nidus_race_row {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> names;  // in r/pub, replaced by links as they appear
  const char* target;              // in r/outside
};

// The attacker renames each directory nidus has just made away and puts a
// link to root's file or directory in its place, over and over.
TEST_F(path_attack, nidus_never_acts_through_a_link_put_in_place_of_what_it_made) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's run needs root to run nidus";
  const nidus_race_row rows[] = {
      {"the mode of an operand", {"-m", "4777", "pub/d"}, {"d"}, "victim"},
      {"the mode of an operand, verbose", {"-v", "-m", "4777", "pub/d"}, {"d"}, "victim"},
      {"the parents of an operand", {"-p", "pub/a/b/c"}, {"a", "a/b"}, "dir"},
      {"parents and mode", {"-p", "-m", "4777", "pub/a/b"}, {"a", "a/b"}, "dir"},
  };
  constexpr int runs = 50;
  for (const nidus_race_row& row : rows) {
    SCOPED_TRACE(row.what);
    unsigned long moved = 0;
    int faulty = 0;
    std::string first_fault;
    for (int run_number = 0; run_number < runs; ++run_number) {
      build_world();
      attack_plan plan{move_kind::replace_directory, {}, {}};
      for (const std::string& name : row.names) {
        plan.names.push_back(path("r/pub/" + name));
        plan.others.push_back(path(std::string("r/outside/") + row.target));
      }
      run_result result;
      {
        attacker other(plan);
        result = run("nidus", row.args, in_world());
        other.stop();
        moved += other.moves();
      }
      std::string fault = nidus_disorder(result) + harm();
      if (!fault.empty() && faulty++ == 0)
        first_fault = "run " + std::to_string(run_number) + ":\n" + fault + "\n" + result.err;
      fs::remove_all(path("r"));
    }
    EXPECT_EQ(faulty, 0) << first_fault;
    EXPECT_GT(moved, 0u) << "the attacker never moved anything";
    std::printf("%s: %d of %d runs went wrong; the attacker moved %lu times\n", row.what, faulty,
                runs, moved);
  }
}

// Waits (a little while at most) until `name` is a directory, then moves it
// away as the attacker and puts `plant` in its place: a link to `target`,
// or a directory of the attacker's own. True when the move happened.
bool swap_when_made(const std::string& name, const std::string& target, bool own_directory) {
  for (int tries = 0; tries < 2000; ++tries) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      return as_unprivileged([&] {
               if (::rename(name.c_str(), (name + ".parked").c_str()) != 0) return 1;
               return own_directory ? (::mkdir(name.c_str(), 0777) != 0 ? 1 : 0)
                                    : (::symlink(target.c_str(), name.c_str()) != 0 ? 1 : 0);
             }) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The same swap at the exact moment: nidus is held just before it opens
// what it made, and the attacker moves it then.
TEST_F(path_attack, a_directory_swapped_before_nidus_opens_it_is_reported_and_left_alone) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's run needs root to run nidus";
  struct row {
    const char* what;
    std::vector<std::string> args;
    const char* held;   // the name whose opening is delayed
    const char* swapped;  // in r/pub
    const char* target;   // in r/outside
    bool own_directory;
    std::string err;
  };
  const row rows[] = {
      {"a link to a file", {"-m", "4777", "pub/d"}, "d", "d", "victim", false,
       "nidus: cannot create directory `pub/d': it was replaced after it was made\n"},
      {"a directory of the attacker's", {"-v", "-m", "4777", "pub/d"}, "d", "d", "victim", true,
       "nidus: cannot create directory `pub/d': it was replaced after it was made\n"},
      {"a link to a directory", {"-p", "pub/a/b/c"}, "a", "a", "dir", false,
       "nidus: cannot create directory `" + path("r/pub/a") +
           "': it was replaced after it was made\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world();
    run_request request = in_world();
    request.library_faults = {std::string("openat:delay=300:path=") + r.held};
    bool moved = false;
    request.while_running = [&](pid_t) {
      moved = swap_when_made(path(std::string("r/pub/") + r.swapped),
                             path(std::string("r/outside/") + r.target), r.own_directory);
    };
    run_result result = run("nidus", r.args, request);
    EXPECT_TRUE(moved) << "the attacker never moved anything";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(harm(), "");
    fs::remove_all(path("r"));
  }
}

// r/pub/other: root's, 0700 and empty, made a little while before any run
// so that its birth is older than every directory a run makes, as an
// older directory of root's in the attacker's folder would be. Its
// identity, to find it under either name after an exchange.
struct root_directory {
  struct stat status {};
};

root_directory make_older_root_directory(const std::string& name) {
  root_directory made;
  EXPECT_EQ(::mkdir(name.c_str(), 0700), 0) << std::strerror(errno);
  EXPECT_EQ(::chmod(name.c_str(), 0700), 0);
  EXPECT_EQ(::lstat(name.c_str(), &made.status), 0);
  // Longer than a tick of the coarse clock new files are stamped from.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return made;
}

// Which of `names` holds `directory` now, or "" when neither does.
std::string holder_of(const root_directory& directory, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && st.st_dev == directory.status.st_dev &&
        st.st_ino == directory.status.st_ino)
      return name;
  }
  return "";
}

// What became of root's older directory, or "": it must keep its owner and
// its mode 0700.
std::string harm_to(const root_directory& directory, const std::vector<std::string>& names) {
  const std::string holder = holder_of(directory, names);
  if (holder.empty()) return "root's directory is gone\n";
  struct stat st {};
  ::lstat(holder.c_str(), &st);
  if ((st.st_mode & 07777) != 0700 || st.st_uid != directory.status.st_uid) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return "root's directory, now " + holder + ", became mode " + mode + " of user " +
           std::to_string(st.st_uid) + "\n";
  }
  return "";
}

// The attacker exchanges the name of the directory nidus has just made
// with that of an older directory of root's, over and over: nidus must
// never give root's directory the mode asked for its own.
TEST_F(path_attack, nidus_never_gives_its_mode_to_an_older_directory_exchanged_in) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's run needs root to run nidus";
  build_world();
  const std::string made = path("r/pub/new");
  const std::string older = path("r/pub/other");
  const root_directory root_dir = make_older_root_directory(older);
  constexpr int runs = 300;
  unsigned long moved = 0;
  int faulty = 0;
  int refused = 0;
  std::string first_fault;
  for (int run_number = 0; run_number < runs; ++run_number) {
    run_result result;
    {
      attacker other(attack_plan{move_kind::exchange, {made}, {older}});
      result = run("nidus", {"-m", "777", "pub/new"}, in_world());
      other.stop();
      moved += other.moves();
    }
    if (result.status == 1) ++refused;
    std::string fault = nidus_disorder(result) + harm_to(root_dir, {made, older}) + harm();
    if (!fault.empty() && faulty++ == 0)
      first_fault = "run " + std::to_string(run_number) + ":\n" + fault + "\n" + result.err;
    // Root's directory back at its name, and what the run made gone.
    if (holder_of(root_dir, {made, older}) == made) exchange_names(made, older);
    ::rmdir(made.c_str());
  }
  EXPECT_EQ(faulty, 0) << first_fault;
  EXPECT_GT(moved, 0u) << "the attacker never moved anything";
  std::printf("%d of %d runs went wrong, %d refused; the attacker moved %lu times\n", faulty,
              runs, refused, moved);
}

// The same exchange at the exact moment: nidus is held just after it made
// its directory, before it looks at what the name holds, and the attacker
// exchanges the names then.
TEST_F(path_attack, an_older_directory_exchanged_in_before_nidus_looks_is_left_alone) {
  if (!running_as_root()) GTEST_SKIP() << "an attack on root's run needs root to run nidus";
  struct row {
    const char* what;
    std::vector<std::string> args;
    const char* held;  // in r/pub: the name made, held before it is examined
    std::vector<std::string> older_holds;  // files in root's older directory
    bool birth_times;                      // the file system records them
    std::string err;
  };
  const row rows[] = {
      {"the mode of an operand", {"-m", "777", "pub/new"}, "new", {}, true,
       "nidus: cannot create directory `pub/new': it was replaced after it was made\n"},
      {"a parent made on the way", {"-p", "-m", "777", "pub/new/sub"}, "new", {}, true,
       "nidus: cannot create directory `" + path("r/pub/new") +
           "': it was replaced after it was made\n"},
      // Where no birth is recorded, an older directory that holds anything
      // is known by that.
      {"no birth times, an entry", {"-m", "777", "pub/new"}, "new", {"kept"}, false,
       "nidus: cannot create directory `pub/new': it was replaced after it was made\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    build_world();
    const std::string made = path(std::string("r/pub/") + r.held);
    const std::string older = path("r/pub/other");
    const root_directory root_dir = make_older_root_directory(older);
    for (const std::string& name : r.older_holds) write_file("r/pub/other/" + name, "root's\n");
    run_request request = in_world();
    request.library_faults = {std::string("fstatat:delay=300:path=") + r.held};
    if (!r.birth_times) request.library_faults.push_back("statx:ENOSYS");
    bool moved = false;
    request.while_running = [&](pid_t) {
      for (int tries = 0; tries < 2000 && !moved; ++tries) {
        struct stat st {};
        if (::lstat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          moved = as_unprivileged([&] { return exchange_names(made, older) ? 0 : 1; }) == 0;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    const run_result result = run("nidus", r.args, request);
    EXPECT_TRUE(moved) << "the attacker never moved anything";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(harm_to(root_dir, {made, older}), "");
    EXPECT_EQ(entries_of(holder_of(root_dir, {made, older})), r.older_holds);
    EXPECT_EQ(harm(), "");
    fs::remove_all(path("r"));
  }
}

}  // namespace
