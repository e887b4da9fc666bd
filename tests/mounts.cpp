// File systems on loop devices mounted for one test.
#include "tests/mounts.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/scratch.hpp"

extern char** environ;

int run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

loop_mount::loop_mount(const std::string& image, const std::string& point, const char* type,
                       std::vector<std::string> mkfs, const char* package, long size)
    : point_(point) {
  if (!running_as_root()) {
    error = "a loop mount needs root";
    return;
  }
  const int image_fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (image_fd < 0 || ::ftruncate(image_fd, size) != 0) {
    error = "cannot make the image: " + std::string(std::strerror(errno));
    if (image_fd >= 0) ::close(image_fd);
    return;
  }
  mkfs.push_back(image);
  if (run_quietly(mkfs) != 0) {
    error = mkfs.front() + " is missing or failed (Debian package " + package + ")";
    ::close(image_fd);
    return;
  }
  error = attach_and_mount(image_fd, type);
  ::close(image_fd);
}

loop_mount::~loop_mount() {
  // The loop device lets go of the image when the last mount goes.
  if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

std::string loop_mount::attach_and_mount(int image_fd, const char* type) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return "no loop devices here: " + std::string(std::strerror(errno));
  // Tests running side by side may be given the same free device: the
  // one that attaches second asks again.
  std::string device;
  int loop = -1;
  std::string why;
  for (int attempt = 0; attempt < 16 && loop < 0; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      why = "no free loop device: " + std::string(std::strerror(errno));
      break;
    }
    device = "/dev/loop" + std::to_string(number);
    loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) {
      why = "cannot open " + device + ": " + std::strerror(errno);
      break;
    }
    loop_config config{};
    config.fd = static_cast<__u32>(image_fd);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
      why = "cannot attach " + device + ": " + std::strerror(errno);
      ::close(loop);
      loop = -1;
    }
  }
  ::close(control);
  if (loop < 0) return why;
  const bool ok = ::mount(device.c_str(), point_.c_str(), type, 0, nullptr) == 0;
  why = ok ? "" : std::strerror(errno);
  ::close(loop);  // with autoclear, the mount now holds the device
  if (!ok) return "cannot mount " + std::string(type) + ": " + why;
  mounted_ = true;
  return "";
}
