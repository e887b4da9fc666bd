// dupo's clones: on file systems that share blocks (btrfs and xfs, on loop
// images made for the test) a copy shares the source's extents unless
// --reflink=never; where clones are refused, --reflink=always fails the
// file cleanly and the default copies the data.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/harness.hpp"
#include "tests/mounts.hpp"

namespace {

// Whether every byte of the file `name` lies in extents shared with
// another file; false for a file without extents.
bool all_extents_shared(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr unsigned room = 256;
  std::vector<char> buffer(sizeof(fiemap) + room * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = room;
  const bool mapped = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
  ::close(fd);
  if (!mapped || map->fm_mapped_extents == 0) return false;
  for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
    if ((map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) == 0) return false;
  return true;
}

// Whether the file system holding `dir` clones files.
bool clones_in(const std::string& dir) {
  const std::string a = dir + "/.clone-probe-a", b = dir + "/.clone-probe-b";
  const int from = ::open(a.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int to = ::open(b.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool cloned = from >= 0 && to >= 0 && ::write(from, "x", 1) == 1 &&
                      ::ioctl(to, FICLONE, from) == 0;
  if (from >= 0) ::close(from);
  if (to >= 0) ::close(to);
  ::unlink(a.c_str());
  ::unlink(b.c_str());
  return cloned;
}

class dupo_clone : public scratch_test {
 protected:
  std::string random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
  }
};

// On each file system that shares blocks, the default copy and every file
// of an -a tree share the source's extents; --reflink=never shares none.
TEST_F(dupo_clone, copies_share_the_sources_blocks_where_the_file_system_can) {
  struct row {
    const char* type;
    std::vector<std::string> mkfs;
    const char* package;
  };
  const row rows[] = {{"btrfs", {"mkfs.btrfs", "-q", "-f"}, "btrfs-progs"},
                      {"xfs", {"mkfs.xfs", "-q", "-f", "-m", "reflink=1"}, "xfsprogs"}};
  std::string skipped;
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    const std::string point = std::string("mnt-") + r.type;
    make_dir(point);
    loop_mount mounted(path(std::string("image-") + r.type), path(point), r.type, r.mkfs,
                       r.package, 400 << 20);
    if (!mounted.error.empty()) {
      skipped += std::string(skipped.empty() ? "" : ", ") + r.type + ": " + mounted.error;
      continue;
    }
    const std::string big = random_bytes(8 << 20);
    write_file(point + "/big", big);
    write_file(point + "/longer", random_bytes(9 << 20));
    make_dir(point + "/tree/sub");
    write_file(point + "/tree/a", random_bytes(256 << 10));
    write_file(point + "/tree/sub/b", random_bytes(128 << 10));

    struct copy_row {
      std::vector<std::string> args;
      std::vector<std::string> copies;
      bool shared;
    };
    const copy_row copies[] = {
        {{"big", "default"}, {"default"}, true},
        {{"--reflink=always", "big", "always"}, {"always"}, true},
        // Onto a present file longer than the source, cut to the source's length.
        {{"--reflink=always", "big", "longer"}, {"longer"}, true},
        {{"--reflink=never", "big", "never"}, {"never"}, false},
        {{"-a", "tree", "archive"}, {"archive/a", "archive/sub/b"}, true},
    };
    for (const copy_row& c : copies) {
      SCOPED_TRACE(c.args.back());
      run_request request;
      request.cwd = path(point);
      const run_result result = run("dupo", c.args, request);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      for (const std::string& copy : c.copies) {
        SCOPED_TRACE(copy);
        const std::string name = path(point + "/" + copy);
        EXPECT_EQ(all_extents_shared(name), c.shared);
        const std::string original =
            copy == "archive/a" ? "tree/a" : copy == "archive/sub/b" ? "tree/sub/b" : "big";
        EXPECT_EQ(file_contents(name), file_contents(path(point + "/" + original)));
      }
    }
  }
  if (skipped.size() > 0 && skipped.find("xfs:") != std::string::npos &&
      skipped.find("btrfs:") != std::string::npos)
    GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::printf("only part ran: %s\n", skipped.c_str());
}

// Where clones are refused, --reflink=always fails the file and leaves no
// new file, and puts a backup back; the default copies the data.
TEST_F(dupo_clone, always_fails_cleanly_where_the_file_system_cannot_clone) {
  // A tmpfs never clones; without root the scratch file system must do.
  make_dir("ram");
  const bool ram = running_as_root() &&
                   ::mount("tmpfs", path("ram").c_str(), "tmpfs", 0, "size=1m") == 0;
  struct unmount {
    std::string at;
    ~unmount() {
      if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmounted{ram ? path("ram") : ""};
  const std::string here = ram ? path("ram") : dir;
  if (!ram && clones_in(dir)) GTEST_SKIP() << "the scratch file system clones files";
  write_file(here + "/src", "source data\n");
  write_file(here + "/old", "old data\n");
  struct row {
    std::vector<std::string> args;
    const char* dest;
    const char* left;  // what the destination holds afterwards, "" for none
  };
  const row rows[] = {
      {{"--reflink=always", "src", "new"}, "new", ""},
      {{"--reflink", "src", "new"}, "new", ""},
      {{"--reflink=always", "-b", "src", "old"}, "old", "old data\n"},
      // A present file is left as it was, not emptied first.
      {{"--reflink=always", "src", "old"}, "old", "old data\n"},
      {{"--reflink=always", "-f", "src", "old"}, "old", "old data\n"},
      {{"--reflink=always", "--remove-destination", "src", "old"}, "old", "old data\n"},
  };
  run_request request;
  request.cwd = here;
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.front() + " " + r.args[1] + " " + r.dest);
    write_file(here + "/old", "old data\n");
    const run_result result = run("dupo", r.args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dupo: cannot clone `src' into `" + std::string(r.dest) +
                              "': Operation not supported\n");
    EXPECT_EQ(exists(here + "/" + r.dest), *r.left != '\0');
    if (*r.left != '\0') {
      EXPECT_EQ(read_file(here + "/" + r.dest), r.left);
    }
    EXPECT_FALSE(exists(here + "/old~"));
  }
  // A source that is not a regular file is read as data, into a present
  // file emptied first.
  write_file(here + "/old", "old data\n");
  const run_result device = run("dupo", {"--reflink=always", "/dev/null", "old"}, request);
  EXPECT_EQ(device.status, 0) << device.err;
  EXPECT_EQ(read_file(here + "/old"), "");
  for (const char* when : {"--reflink=auto", "--reflink=never"}) {
    SCOPED_TRACE(when);
    const run_result result = run("dupo", {when, "src", "copy"}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(here + "/copy"), "source data\n");
    ::unlink((here + "/copy").c_str());
  }
}

TEST_F(dupo_clone, always_with_a_sparse_choice_is_a_usage_error) {
  write_file("src", "x");
  struct row {
    std::vector<std::string> args;
    std::string message;
  };
  const row rows[] = {
      {{"--reflink=always", "--sparse=always", "src", "d"},
       "dupo: --reflink=always cannot be combined with --sparse=always: a clone keeps the "
       "source's holes as they are\n"},
      {{"--sparse=never", "--reflink", "src", "d"},
       "dupo: --reflink=always cannot be combined with --sparse=never: a clone keeps the "
       "source's holes as they are\n"},
      {{"--reflink=sometimes", "src", "d"}, "dupo: invalid argument `sometimes' for `--reflink'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.front());
    const run_result result = run("dupo", r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.substr(0, r.message.size()), r.message);
    EXPECT_FALSE(exists("d"));
  }
}

// A refused clone is remembered for its pair of file systems, source and
// destination: the next file between the same source file system and
// another destination's is still offered a clone.
TEST_F(dupo_clone, a_refusal_for_one_pair_of_file_systems_leaves_other_pairs_alone) {
  make_dir("src/first");
  make_dir("src/second");
  write_file("src/first/a", "first\n");
  write_file("src/second/b", "second\n");
  make_dir("out/second");
  // The second destination directory on a file system of its own.
  if (!running_as_root()) GTEST_SKIP() << "needs root: a tmpfs mounted inside the destination";
  if (::mount("tmpfs", path("out/second").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct unmount {
    std::string at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmounted{path("out/second")};
  ASSERT_NE(status_of("out/second").st_dev, status_of("out").st_dev);

  run_request request;
  request.cwd = path("src");
  // The first pair refuses for its whole file system.
  request.library_faults = {"ioctl:EOPNOTSUPP:when=1:path=" + path("out/first/a")};
  request.fault_count_file = path("counts");
  const run_result result = run("dupo", {"-r", "--reflink=auto", "first", "second", path("out")},
                                request);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file("out/second/b"), "second\n");
  const std::string counts = read_file("counts");
  const std::size_t at = counts.find("ioctl ");
  ASSERT_NE(at, std::string::npos) << counts;
  EXPECT_GE(std::stoi(counts.substr(at + 6)), 2) << "the second pair was not asked to clone";
}

}  // namespace
