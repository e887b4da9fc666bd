// erado's refusal to remove the root directory. A fault in that guard would
// wipe the machine, so the program only ever sees a root of its own: a
// tmpfs in a private mount namespace, holding the program, the libraries it
// loads and a few directories, made the root with chroot. Nothing runs
// unless every step of that confinement succeeded. Needs root.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

struct root_case {
  const char* label;
  std::vector<std::string> args;
  std::string input;     // standard input
  std::string expected;  // standard error
};

// What one run inside the confined root showed.
struct confined_result {
  int status = -1;
  std::string err;
  bool kept = false;          // the directories under the root all survived
  bool victims_gone = false;  // the ordinary operands were removed
};

const char refusal[] = "erado: refusing to remove `%s': it is the root directory\n";

const char dot_refusal[] = "erado: cannot remove `.' or `..'\n";

std::string refused(const char* shown) {
  char line[128];
  std::snprintf(line, sizeof line, refusal, shown);
  return line;
}

// The files the dynamic linker loads for `program`, as ldd lists them.
std::vector<std::string> loaded_files(const std::string& program) {
  std::vector<std::string> files;
  std::string command = "ldd '" + program + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return files;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream words(line);
    std::string word;
    while (words >> word)
      if (word.front() == '/') files.push_back(word);
  }
  ::pclose(pipe);
  return files;
}

// --- inside the child, in its own mount namespace --------------------------

[[noreturn]] void give_up(int report, const std::string& why) {
  std::string line = "stop " + why + ": " + std::strerror(errno) + "\n";
  ssize_t ignored = ::write(report, line.data(), line.size());
  (void)ignored;
  ::_exit(0);
}

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool make_tree() {
  std::error_code ec;
  for (const char* dir : {"/keep/a/b", "/victim/sub", "/victim2"}) fs::create_directories(dir, ec);
  std::FILE* file = std::fopen("/keep/file", "w");
  if (file != nullptr) std::fclose(file);
  return !ec && file != nullptr;
}

bool tree_kept(const std::vector<std::string>& libraries) {
  struct stat st;
  for (const std::string& name : libraries)
    if (::lstat(name.c_str(), &st) != 0) return false;
  return ::lstat("/keep/a/b", &st) == 0 && ::lstat("/keep/file", &st) == 0 &&
         ::lstat("/erado", &st) == 0;
}

confined_result run_confined(const root_case& row, const std::vector<std::string>& libraries) {
  confined_result result;
  int out = ::memfd_create("erado-err", 0);
  int in[2];
  if (out < 0 || ::pipe(in) != 0) return result;
  write_all(in[1], row.input);
  ::close(in[1]);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv = {const_cast<char*>("erado")};
    for (const std::string& arg : row.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    char env_c[] = "LC_ALL=C";
    char env_asan[] = "ASAN_OPTIONS=detect_leaks=0";
    char* const env[] = {env_c, env_asan, nullptr};
    ::execve("/erado", argv.data(), env);
    ::_exit(127);
  }
  ::close(in[0]);
  int wait_status = 0;
  if (pid > 0 && ::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
    result.status = WEXITSTATUS(wait_status);
  char buffer[4096];
  ssize_t n;
  ::lseek(out, 0, SEEK_SET);
  while ((n = ::read(out, buffer, sizeof buffer)) > 0)
    result.err.append(buffer, static_cast<std::size_t>(n));
  ::close(out);
  struct stat st;
  result.kept = tree_kept(libraries);
  result.victims_gone = ::lstat("/victim", &st) != 0 && ::lstat("/victim2", &st) != 0;
  return result;
}

// Confines itself to a fresh tmpfs at `jail`, runs every row there and
// writes one record per row to `report`: status, kept, victims gone, the
// length of standard error and its bytes.
[[noreturn]] void confine_and_run(int report, const std::string& jail,
                                  const std::vector<std::string>& libraries,
                                  const std::vector<root_case>& rows, const std::string& program) {
  ::alarm(120);
  if (::unshare(CLONE_NEWNS) != 0) give_up(report, "unshare");
  // Nothing mounted from here on may reach the machine's own namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    give_up(report, "making / private");
  if (::mount("tmpfs", jail.c_str(), "tmpfs", 0, "size=256m,mode=0755") != 0)
    give_up(report, "mounting tmpfs");
  struct stat jail_status;
  struct stat host_root;
  if (::stat(jail.c_str(), &jail_status) != 0 || ::stat("/", &host_root) != 0 ||
      jail_status.st_dev == host_root.st_dev)
    give_up(report, "checking the tmpfs");

  std::error_code ec;
  for (const std::string& name : libraries) {
    fs::path inside = jail + name;
    fs::create_directories(inside.parent_path(), ec);
    fs::copy_file(name, inside, fs::copy_options::overwrite_existing, ec);
    if (ec) give_up(report, "copying " + name);
  }
  fs::copy_file(program, jail + "/erado", ec);
  if (ec) give_up(report, "copying the program");
  // The sanitizer runtimes read the process's own maps: they get a
  // read-only proc, where not even a broken guard could remove anything.
  bool sanitized = false;
  for (const std::string& name : libraries) sanitized |= name.find("san.so") != std::string::npos;
  fs::create_directories(jail + "/proc", ec);
  if (sanitized && ::mount("proc", (jail + "/proc").c_str(), "proc",
                           MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    give_up(report, "mounting proc");

  if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0) give_up(report, "chroot");
  struct stat new_root;
  if (::stat("/", &new_root) != 0 || new_root.st_dev != jail_status.st_dev ||
      new_root.st_ino != jail_status.st_ino)
    give_up(report, "checking the new root");
  if (::symlink("/", "/rootlink") != 0) give_up(report, "symlink");

  for (const root_case& row : rows) {
    if (!make_tree()) give_up(report, "making the tree");
    confined_result r = run_confined(row, libraries);
    write_all(report, std::to_string(r.status) + " " + (r.kept ? "1" : "0") + " " +
                          (r.victims_gone ? "1" : "0") + " " + std::to_string(r.err.size()) +
                          "\n" + r.err);
  }
  ::_exit(0);
}

class erado_root_test : public scratch_test {};

TEST_F(erado_root_test, the_root_directory_is_refused_however_it_is_spelled) {
  if (!running_as_root()) GTEST_SKIP() << "needs root for a private mount namespace and chroot";
  const std::string program = program_path("erado");
  std::vector<std::string> libraries = loaded_files(program);
  if (libraries.empty()) GTEST_SKIP() << "ldd lists no libraries for " << program;

  const std::vector<root_case> rows = {
      {"slash", {"-rf", "/"}, "", refused("/")},
      {"double slash", {"-r", "//"}, "", refused("/")},
      // A last component "." or ".." is refused as such, before the root
      // is looked for.
      {"slash dot", {"-r", "/."}, "", dot_refusal},
      {"slash dot slash", {"-rf", "/./"}, "", dot_refusal},
      {"slash dot dot", {"-rf", "/.."}, "", dot_refusal},
      {"a link to the root", {"-rf", "/rootlink/"}, "", refused("/rootlink")},
      {"interactive: refused before any question", {"-r", "-i", "/"}, "y\ny\ny\n", refused("/")},
      {"with -d", {"-rfd", "/"}, "", refused("/")},
      {"-d alone", {"-d", "/"}, "", refused("/")},
      {"--preserve-root", {"-rf", "--preserve-root", "/"}, "", refused("/")},
      {"--preserve-root, double slash", {"--preserve-root", "-r", "//"}, "", refused("/")},
      {"--preserve-root, slash dot slash", {"-r", "--preserve-root", "/./"}, "", dot_refusal},
      {"-I", {"-rI", "/"}, "y\n", "erado: remove 1 arguments recursively? " + refused("/")},
      {"verbose", {"-rfv", "///"}, "", refused("/")},
      {"verbose, dot", {"-rfv", "//."}, "", dot_refusal},
  };
  const root_case with_others = {
      "other operands still go", {"-rf", "/victim", "/", "/victim2"}, "", refused("/")};

  make_dir("jail", 0755);
  std::vector<root_case> all = rows;
  all.push_back(with_others);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    confine_and_run(report[1], path("jail"), libraries, all, program);
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "the confined child was killed";
  if (text.compare(0, 5, "stop ") == 0) GTEST_SKIP() << "no confined root: " << text;

  std::istringstream records(text);
  for (const root_case& row : all) {
    SCOPED_TRACE(row.label);
    confined_result r;
    std::size_t err_size = 0;
    int kept = 0;
    int gone = 0;
    ASSERT_TRUE(records >> r.status >> kept >> gone >> err_size);
    records.get();
    r.err.resize(err_size);
    records.read(r.err.data(), static_cast<std::streamsize>(err_size));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, row.expected);
    EXPECT_EQ(kept, 1) << "something under the root was removed";
    if (&row == &all.back()) {
      EXPECT_EQ(gone, 1) << "the other operands were not removed";
    }
  }
}

}  // namespace
