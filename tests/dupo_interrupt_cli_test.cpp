// dupo caught by a signal in the middle of a copy: what it leaves behind
// and how it ends, run as a whole program with its data calls slowed.
#include "tests/harness.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class dupo_interrupt : public scratch_test {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs dupo with every data call on `dest` slowed, and sends `signal`
  // once `begun` holds for the status of `marker`.
  run_result interrupted_run(std::vector<std::string> args, const std::string& dest,
                             const std::string& marker, int signal,
                             bool (*begun)(const struct stat&) = nullptr) const {
    run_request request;
    request.limits = {{RLIMIT_CORE, 0}};  // a dumping signal leaves no core here
    for (const char* call : {"sendfile", "write"})
      request.library_faults.push_back(std::string(call) + ":delay=200:path=" + path(dest));
    const std::string wait_for = path(marker);
    request.while_running = [wait_for, signal, begun](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      struct stat status;
      while (!(::lstat(wait_for.c_str(), &status) == 0 && (begun == nullptr || begun(status))) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(pid, signal);
    };
    return run("dupo", std::move(args), request);
  }

  // Several chunks of data that the system moves, and many blocks read
  // and written, none of them zero.
  const std::string big = std::string(9 << 20, 'x');
};

TEST_F(dupo_interrupt, a_signal_mid_copy_leaves_no_half_written_file) {
  write_file("src", big);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));

    // The old contents come back under the destination's name; no backup
    // is left.
    for (const char* sparse : {"--sparse=auto", "--sparse=always"}) {
      SCOPED_TRACE(sparse);
      write_file("dst", "old");
      const run_result result = interrupted_run({"-v", "-b", sparse, "src", "dst"}, "dst", "dst~",
                                                signal);
      EXPECT_EQ(result.signal, signal) << "status " << result.status << "\n" << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.out, "`src' -> `dst' (backup: `dst~')\n`dst~' -> `dst' (unbackup)\n");
      EXPECT_EQ(read_file("dst"), "old");
      EXPECT_EQ(entries(), (std::vector<std::string>{"dst", "src"}));
    }

    // A destination this run created is removed.
    fs::remove(path("dst"));
    const run_result result = interrupted_run({"src", "new"}, "new", "new", signal);
    EXPECT_EQ(result.signal, signal) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(entries(), std::vector<std::string>{"src"});
  }
}

// Every signal whose default ends the run, terminating or dumping core,
// is held the same way: the old file is back and nothing is left over.
TEST_F(dupo_interrupt, every_signal_that_would_end_the_run_is_held) {
  write_file("src", big);
  for (const int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    write_file("dst", "old");
    const run_result result = interrupted_run({"-v", "-b", "src", "dst"}, "dst", "dst~", signal);
    EXPECT_EQ(result.signal, signal) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "`src' -> `dst' (backup: `dst~')\n`dst~' -> `dst' (unbackup)\n");
    EXPECT_EQ(read_file("dst"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dst", "src"}));
  }
}

// A write past the file-size limit raises SIGXFSZ in the middle of the
// data: the copy is undone as for a signal from outside.
TEST_F(dupo_interrupt, a_file_size_limit_reached_mid_copy_is_undone) {
  write_file("src", big);
  write_file("dst", "old");
  run_request request;
  request.limits = {{RLIMIT_FSIZE, 1 << 20}, {RLIMIT_CORE, 0}};
  for (const char* sparse : {"--sparse=auto", "--sparse=always"}) {
    SCOPED_TRACE(sparse);
    run_result result = run("dupo", {"-v", "-b", sparse, "src", "dst"}, request);
    EXPECT_EQ(result.signal, SIGXFSZ) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "`src' -> `dst' (backup: `dst~')\n`dst~' -> `dst' (unbackup)\n");
    EXPECT_EQ(read_file("dst"), "old");
    EXPECT_EQ(entries(), (std::vector<std::string>{"dst", "src"}));

    result = run("dupo", {sparse, "src", "new"}, request);
    EXPECT_EQ(result.signal, SIGXFSZ) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"dst", "src"}));
  }
}

// A destination that was there without a backup is cut short when it is
// opened: it stays, with what was written, the run says so, and it still
// ends by the signal.
TEST_F(dupo_interrupt, a_present_destination_without_backup_stays) {
  write_file("src", big);
  write_file("dst", "old");
  const run_result result = interrupted_run({"src", "dst"}, "dst", "dst", SIGTERM,
                                            [](const struct stat& status) {
                                              return status.st_size == 0;  // truncated at open
                                            });
  EXPECT_EQ(result.signal, SIGTERM) << "status " << result.status << "\n" << result.err;
  EXPECT_EQ(result.err, "dupo: `dst' was partly overwritten when the copy was interrupted\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"dst", "src"}));
  EXPECT_LT(status_of("dst").st_size, static_cast<off_t>(big.size()));
}

// A file someone else put at the destination's name while the copy ran is
// theirs: the undo leaves it, removing only what the run itself created.
TEST_F(dupo_interrupt, the_undo_leaves_a_file_put_in_place_of_the_new_one) {
  write_file("src", big);
  write_file("theirs", "someone else's\n");
  run_request request;
  request.limits = {{RLIMIT_CORE, 0}};
  // The copy's descriptor keeps its data calls slow after its name is taken
  // over, when the system names it "... (deleted)".
  for (const std::string& name : {path("new"), path("new") + " (deleted)"})
    for (const char* call : {"sendfile", "write"})
      request.library_faults.push_back(std::string(call) + ":delay=200:path=" + name);
  const std::string created = path("new"), theirs = path("theirs");
  request.while_running = [created, theirs](pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat status;
    while (::lstat(created.c_str(), &status) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::rename(theirs.c_str(), created.c_str());
    ::kill(pid, SIGINT);
  };
  const run_result result = run("dupo", {"src", "new"}, request);
  EXPECT_EQ(result.signal, SIGINT) << "status " << result.status << "\n" << result.err;
  EXPECT_EQ(read_file("new"), "someone else's\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"new", "src"}));
}

// A tree cut short stays part copied, and the run names its operand before
// it ends by the signal: in the middle of a file (that file undone) and
// between files, its name escaped as every name shown is.
TEST_F(dupo_interrupt, an_interrupted_tree_names_its_operand) {
  struct row {
    const char* source;
    int signal;
    std::vector<std::string> slowed;  // the calls held up while the signal comes
    const char* slowed_path;
    const char* marker;   // waited for, then the signal
    const char* shown;    // the operand as the line names it
    const char* undone;   // a file of the copy that must not be there
  };
  const row rows[] = {
      {"src", SIGINT, {"sendfile", "write"}, "dst/big", "dst/big", "`src'", "dst/big"},
      {"s\x1b" "c", SIGTERM, {"mkdirat"}, "dst/sub", "dst", "`s\\033c'", "dst/sub/f"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.source);
    make_dir(r.source);
    write_file(std::string(r.source) + "/big", big);
    make_dir(std::string(r.source) + "/sub");
    write_file(std::string(r.source) + "/sub/f", "f");
    run_request request;
    request.limits = {{RLIMIT_CORE, 0}};
    for (const std::string& call : r.slowed)
      request.library_faults.push_back(call + ":delay=1000:path=" + path(r.slowed_path));
    const std::string wait_for = path(r.marker);
    const int signal = r.signal;
    request.while_running = [wait_for, signal](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      struct stat status;
      while (::lstat(wait_for.c_str(), &status) != 0 &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Well into the slowed call, past the steps that make the marker.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::kill(pid, signal);
    };
    const run_result result = run("dupo", {"-R", r.source, "dst"}, request);
    EXPECT_EQ(result.signal, r.signal) << "status " << result.status << "\n" << result.err;
    EXPECT_EQ(result.err,
              std::string("dupo: interrupted: the copy of ") + r.shown + " is incomplete\n");
    EXPECT_FALSE(exists(r.undone));
    remove_tree(path("dst"));
    remove_tree(path(r.source));
  }
}

}  // namespace
