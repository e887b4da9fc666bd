// The scratch fixture and the file helpers shared by every test.
#include "tests/scratch.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

// Makes, fills, inspects and removes a directory of its own for each test. SetUp stores the
// directory's absolute name in `dir`, and the fixture's helpers resolve their names against it
// through path(), so they do not depend on the working directory. TearDown hands `dir` to
// remove_tree, which walks down by changing the working directory of the whole process and relies
// on cwd_guard to come back. scratch_dir_test wraps these steps: it enters the directory once it
// exists and leaves it before it is removed.
bool running_as_root() { return ::geteuid() == 0; }

uid_t unprivileged_uid() {
  if (!running_as_root()) return ::geteuid();
  struct passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}

gid_t unprivileged_gid() {
  if (!running_as_root()) return ::getegid();
  if (struct group* gr = ::getgrnam("nogroup")) return gr->gr_gid;
  if (struct passwd* pw = ::getpwnam("nobody")) return pw->pw_gid;
  return 65534;
}

std::string file_contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "reading " << name;
    return {};
  }
  std::ostringstream content;
  // An empty file inserts no characters, which sets the fail bit on `content` only; the result is
  // still "".
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> entries_of(const std::string& name) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(name.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

cwd_guard::cwd_guard() : fd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

cwd_guard::~cwd_guard() {
  // A negative descriptor means the constructor could not open the directory, so there is nothing
  // to return to or close.
  if (fd_ < 0) return;
  EXPECT_EQ(::fchdir(fd_), 0) << std::strerror(errno);
  ::close(fd_);
}

namespace {

// Removes `name`, in the working directory, with everything below it.
void remove_here(const char* name) {
  // lstat, not stat: a symbolic link to a directory must be unlinked itself, never entered, or the
  // removal would reach files outside the tree.
  struct stat status;
  if (::lstat(name, &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlink(name);
    return;
  }
  ::chmod(name, 0700);
  if (::chdir(name) == 0) {
    // entries_of collects the names and closes its stream before anything is removed, so deletions
    // cannot disturb the listing and the recursion holds no descriptor open per level.
    for (const std::string& entry : entries_of(".")) remove_here(entry.c_str());
    if (::chdir("..") != 0) {
      ADD_FAILURE() << "cannot climb back out of " << name << ": " << std::strerror(errno);
      return;
    }
  }
  ::rmdir(name);
}

}  // namespace

void remove_tree(const std::string& name) {
  cwd_guard back;
  fs::path whole(name);
  // For "/tmp/x/a" this enters "/tmp/x" and leaves "a" to remove_here; a bare name is looked up
  // where the caller stands.
  if (whole.has_parent_path() && ::chdir(whole.parent_path().c_str()) != 0) return;
  remove_here(whole.filename().c_str());
}

void scratch_fixture::SetUp() {
  // Fixtures made with the library's own calls get the usual modes whatever
  // mask the runner was started with, and stay reachable by the
  // unprivileged user.
  ::umask(022);
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // mkdtemp overwrites the X's in place, so `pattern` holds the real name afterwards. If it fails,
  // `dir` stays empty, which TearDown takes as nothing to remove.
  std::string pattern = (base / "corvale-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    FAIL() << "mkdtemp " << pattern << ": " << std::strerror(errno);
  }
  // Symbolic links in the temp path are resolved so that `dir` matches the names the system
  // reports for open descriptors, which the trace reader in the sweep tests searches for.
  dir = fs::canonical(pattern, ec).string();
  if (ec) dir = pattern;
  ::chmod(dir.c_str(), 0755);
}

void scratch_fixture::TearDown() {
  if (dir.empty()) return;
  remove_tree(dir);
  struct stat status;
  // remove_tree returns no result, so success is judged by whether the name is gone.
  if (::lstat(dir.c_str(), &status) == 0) ADD_FAILURE() << "could not remove " << dir;
}

// With `dir` "/tmp/d", "" gives "/tmp/d", "a/f" gives "/tmp/d/a/f" and "/x" stays "/x".
std::string scratch_fixture::path(std::string_view relative) const {
  if (relative.empty()) return dir;
  if (relative.front() == '/') return std::string(relative);
  return dir + "/" + std::string(relative);
}

void scratch_fixture::write_file(std::string_view relative, std::string_view content,
                                 mode_t mode) {
  std::string name = path(relative);
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
      ADD_FAILURE() << "writing " << name;
      return;
    }
  }
  // The stream creates a new file as 0666 less the umask 022, that is 0644, and leaves an existing
  // file's mode alone; chmod sets exactly `mode` in both cases.
  if (::chmod(name.c_str(), mode) != 0)
    ADD_FAILURE() << "chmod " << name << ": " << std::strerror(errno);
}

std::string scratch_fixture::read_file(std::string_view relative) const {
  return file_contents(path(relative));
}

void scratch_fixture::make_dir(std::string_view relative, mode_t mode) {
  std::string name = path(relative);
  std::error_code ec;
  // An existing directory is no error here. For "source-tree/sub" with 0750, a new "source-tree"
  // gets 0755 from the umask, and only "sub" gets 0750.
  fs::create_directories(name, ec);
  if (ec) {
    ADD_FAILURE() << "creating " << name << ": " << ec.message();
    return;
  }
  if (::chmod(name.c_str(), mode) != 0)
    ADD_FAILURE() << "chmod " << name << ": " << std::strerror(errno);
}

void scratch_fixture::make_symlink(std::string_view target, std::string_view relative) {
  std::string name = path(relative);
  if (::symlink(std::string(target).c_str(), name.c_str()) != 0)
    ADD_FAILURE() << "symlink " << name << ": " << std::strerror(errno);
}

bool scratch_fixture::exists(std::string_view relative) const {
  struct stat st {};
  // A dangling symbolic link counts as existing, because the link itself is examined.
  return ::lstat(path(relative).c_str(), &st) == 0;
}

bool scratch_fixture::is_dir(std::string_view relative) const {
  struct stat st {};
  return ::lstat(path(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t scratch_fixture::mode_of(std::string_view relative) const {
  struct stat st {};
  if (::lstat(path(relative).c_str(), &st) != 0) {
    ADD_FAILURE() << "lstat " << path(relative) << ": " << std::strerror(errno);
    return 0;
  }
  // The mask drops the file type: 0100640 becomes 0640.
  return st.st_mode & 07777;
}

struct stat scratch_fixture::status_of(std::string_view relative) const {
  struct stat st {};
  if (::lstat(path(relative).c_str(), &st) != 0)
    ADD_FAILURE() << "lstat " << path(relative) << ": " << std::strerror(errno);
  return st;
}

void scratch_fixture::set_mtime(std::string_view relative, struct timespec when) const {
  const struct timespec times[2] = {when, when};
  if (::utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    ADD_FAILURE() << "utimensat " << path(relative) << ": " << std::strerror(errno);
}

std::string scratch_fixture::link_contents(std::string_view relative) const {
  char buffer[8192];
  ssize_t length = ::readlink(path(relative).c_str(), buffer, sizeof buffer);
  // readlink adds no terminating null, so the returned length marks the end of the text.
  return length < 0 ? std::string("<not a link>")
                    : std::string(buffer, static_cast<std::size_t>(length));
}

std::vector<std::string> scratch_fixture::entries(std::string_view relative) const {
  return entries_of(path(relative));
}

void scratch_dir_test::SetUp() {
  scratch_fixture::SetUp();
  start_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(start_fd_, 0) << std::strerror(errno);
  // A fatal failure in the base SetUp returns only from that function; `dir` is then empty, so
  // this chdir fails and stops the test.
  ASSERT_EQ(::chdir(dir.c_str()), 0) << std::strerror(errno);
}

void scratch_dir_test::TearDown() {
  if (start_fd_ >= 0) {
    EXPECT_EQ(::fchdir(start_fd_), 0) << std::strerror(errno);
    ::close(start_fd_);
    start_fd_ = -1;
  }
  scratch_fixture::TearDown();
}
