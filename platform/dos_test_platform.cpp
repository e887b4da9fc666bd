// A test-only host with the DOS path rules, running on Linux: '/' and '\'
// both separate, a name whose second character is ':' begins with a drive
// prefix, start-up folds back-slashes, drives are a table of real
// directories (platform/dos_test_platform.hpp), and the C locale is the only
// one. It lets the code that
// serves those rules run and be checked on a host that has none of them.
#include "platform/dos_test_platform.hpp"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_fold.hpp"
#include "platform/platform.hpp"

namespace {

struct test_drive {
  std::string root;       // empty: no such drive
  std::string directory;  // its current directory, unless it is current
};

constexpr int drive_count = 26;
test_drive drives[drive_count];
int current = 'c' - 'a';
std::vector<char> changes;

int index_of(char letter) {
  const int c = std::tolower(static_cast<unsigned char>(letter));
  return c >= 'a' && c <= 'z' ? c - 'a' : -1;
}

bool mapped(int drive) { return drive >= 0 && !drives[drive].root.empty(); }

// The drive a name is on: that of its prefix, else the current one.
int drive_of(const char* name) {
  return drive_prefix_length(name) != 0 ? index_of(name[0]) : current;
}

// The real current directory of `drive`, or "" when it cannot be read.
std::string real_directory_of(int drive) {
  if (drive != current) return drives[drive].directory;
  char cwd[platform_path_max];
  return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

// The current directory of `drive` as the drive shows it: below its root,
// without a trailing '/', "" for the root itself.
std::string shown_directory_of(int drive) {
  const std::string real = real_directory_of(drive);
  const std::string& root = drives[drive].root;
  if (root == "/") return real == "/" ? "" : real;
  if (real.compare(0, root.size(), root) == 0) return real.substr(root.size());
  return "";
}

// Makes `drive` current: the one left keeps its directory.
int switch_to(int drive) {
  if (!mapped(drive)) {
    errno = ENOENT;
    return -1;
  }
  if (drive != current) {
    const std::string left = real_directory_of(current);
    if (chdir(drives[drive].directory.c_str()) != 0) return -1;
    drives[current].directory = left;
    current = drive;
  }
  changes.push_back(static_cast<char>('a' + drive));
  return 0;
}

}  // namespace

void map_test_drive(char letter, const std::string& real_root) {
  test_drive& drive = drives[index_of(letter)];
  drive.root = real_root;
  drive.directory = real_root;
}

void set_test_drive_directory(char letter, const std::string& real_dir) {
  drives[index_of(letter)].directory = real_dir;
}

void select_test_drive(char letter) { current = index_of(letter); }

const std::vector<char>& test_drive_changes() { return changes; }

void reset_test_drives() {
  for (test_drive& drive : drives) drive = test_drive{};
  map_test_drive('c', "/");
  current = 'c' - 'a';
  changes.clear();
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

std::size_t drive_prefix_length(const char* name) {
  return name[0] != '\0' && name[1] == ':' ? 2 : 0;
}

bool is_bare_drive(const char* name) { return drive_prefix_length(name) != 0 && name[2] == '\0'; }

bool startup_folds_back_slashes() { return true; }

bool host_has_drives() { return true; }

// The DOS library has the C locale alone, whatever the environment names.
void select_host_locale() { std::setlocale(LC_ALL, "C"); }

bool charset_is_utf8() { return false; }

int current_drive() { return current; }

int change_to_drive_of(const char* name) {
  if (drive_prefix_length(name) == 0) {
    errno = EINVAL;
    return -1;
  }
  return switch_to(index_of(name[0]));
}

int return_to_drive(int drive) { return switch_to(drive); }

int open_root_of(const char* canonical, int flags) {
  const int drive = drive_of(canonical);
  if (!mapped(drive)) {
    errno = ENOENT;
    return -1;
  }
  return open(drives[drive].root.c_str(), flags);
}

int root_directory_status(struct stat* status) {
  if (!mapped(current)) {
    errno = ENOENT;
    return -1;
  }
  return stat(drives[current].root.c_str(), status);
}

int canonicalise_path(const char* name, char* out, std::size_t out_size) {
  const int drive = drive_of(name);
  if (!mapped(drive)) {
    errno = ENOENT;
    return -1;
  }
  const char* rest = name + drive_prefix_length(name);
  std::string result = {static_cast<char>('a' + drive), ':'};
  if (!is_path_separator(rest[0])) {
    if (drive == current && real_directory_of(drive).empty()) return -1;
    result += shown_directory_of(drive);
  }
  fold_components(result, rest, 2);
  return store_canonical(result, 2, out, out_size);
}
