// Holes in copies, on a tmpfs and on ext4: by default a source with holes
// keeps them (found by SEEK_DATA and SEEK_HOLE, a last hole included) and a
// dense one is written whole, zeros and all; --sparse=never fills every
// hole; --sparse=always makes holes of zero blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.hpp"
#include "tests/mounts.hpp"
#include "tests/tmpfs_mount.hpp"

namespace {

namespace fs = std::filesystem;

constexpr off_t mib = 1 << 20;

// A run of non-zero bytes written at `offset`.
struct data_run {
  off_t offset;
  std::size_t length;
};

// A source: its runs of data and its length (the rest is hole), or, when
// `dense`, every byte written, zeros included.
struct source_shape {
  const char* what;
  std::vector<data_run> runs;
  off_t size;
  bool dense = false;
};

enum class expect { blocks_like_the_source, every_block, holes_only };

struct sparse_place {
  const char* name;  // "tmpfs" or "ext4"
};

void PrintTo(const sparse_place& place, std::ostream* out) { *out << place.name; }

class dupo_sparse : public scratch_test, public ::testing::WithParamInterface<sparse_place> {
 protected:
  // Mounts the file system the test runs on, at "fs"; the reason it
  // cannot, for the skip, or "".
  std::string mount_place() {
    make_dir("fs");
    if (std::string(GetParam().name) == "ext4") {
      ext4_ = std::make_unique<loop_mount>(path("image"), path("fs"), "ext4",
                                           std::vector<std::string>{"mkfs.ext4", "-q", "-F"},
                                           "e2fsprogs", 96 * mib);
      return ext4_->error;
    }
    tmpfs_ = std::make_unique<tmpfs_mount>(path("fs"), "size=96m");
    if (tmpfs_->error.empty()) return "";
    // Without root, the scratch file system stands in where it keeps holes.
    tmpfs_.reset();
    make_shape("fs/probe", {"probe", {}, mib});
    if (status_of("fs/probe").st_blocks != 0) return "the scratch file system keeps no holes";
    return "";
  }

  void make_shape(const std::string& name, const source_shape& shape) {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (shape.dense) {
      const std::string zeros(static_cast<std::size_t>(shape.size), '\0');
      ASSERT_EQ(::write(fd, zeros.data(), zeros.size()), static_cast<ssize_t>(zeros.size()));
    }
    for (const data_run& run : shape.runs) {
      std::string bytes(run.length, 'd');
      for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<char>('a' + i % 26);
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), run.offset),
                static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(::ftruncate(fd, shape.size), 0);
    ::close(fd);
  }

  // Unmounted at the end of the test body, before the scratch directory goes.
  void TearDown() override {
    tmpfs_.reset();
    ext4_.reset();
    scratch_test::TearDown();
  }

 private:
  std::unique_ptr<tmpfs_mount> tmpfs_;
  std::unique_ptr<loop_mount> ext4_;
};

TEST_P(dupo_sparse, holes_are_kept_filled_or_made_as_asked) {
  const std::string skipped = mount_place();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  const source_shape both_ends = {"a block at each end", {{0, 4096}, {32 * mib - 4096, 4096}},
                                  32 * mib};
  const source_shape ends_in_hole = {
      "data off the block grid, ending in a hole", {{100, 5000}, {8 * mib + 7, 70000}}, 20 * mib + 3};
  const source_shape only_hole = {"nothing but hole", {}, 16 * mib};
  const source_shape zeros = {"zeros written out", {{mib, 4096}}, 4 * mib, true};
  struct row {
    const source_shape& source;
    std::vector<std::string> options;
    expect blocks;
  };
  const row rows[] = {
      {both_ends, {}, expect::blocks_like_the_source},
      {both_ends, {"-a"}, expect::blocks_like_the_source},
      {ends_in_hole, {}, expect::blocks_like_the_source},
      {ends_in_hole, {"--sparse=auto", "--reflink=never"}, expect::blocks_like_the_source},
      {only_hole, {"-a"}, expect::blocks_like_the_source},
      {both_ends, {"--sparse=never"}, expect::every_block},
      {zeros, {}, expect::every_block},
      {zeros, {"--sparse=always"}, expect::holes_only},
  };
  for (const row& r : rows) {
    std::string trace = r.source.what;
    for (const std::string& option : r.options) trace += " " + option;
    SCOPED_TRACE(trace);
    make_shape("fs/src", r.source);
    fs::remove(path("fs/copy"));
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"fs/src", "fs/copy"});
    const run_result result = run("dupo", args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const struct stat source = status_of("fs/src");
    const struct stat copy = status_of("fs/copy");
    ASSERT_EQ(copy.st_size, source.st_size);
    EXPECT_TRUE(read_file("fs/copy") == read_file("fs/src"));
    switch (r.blocks) {
      case expect::blocks_like_the_source:
        EXPECT_LE(std::llabs(static_cast<long long>(copy.st_blocks) - source.st_blocks), 16)
            << copy.st_blocks << " blocks against the source's " << source.st_blocks;
        break;
      case expect::every_block:
        EXPECT_GE(copy.st_blocks * 512, copy.st_size) << copy.st_blocks << " blocks";
        break;
      case expect::holes_only:
        // Only the one block of data.
        EXPECT_LE(copy.st_blocks, 16) << copy.st_blocks << " blocks";
        break;
    }
  }
}

// A source with holes cut short while it is copied, after its first data
// and before the search for more: the copy ends where the source now ends,
// as a copy of a file without holes does, with no hole made up past it.
TEST_P(dupo_sparse, a_source_cut_short_mid_copy_gives_a_copy_as_short) {
  const std::string skipped = mount_place();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  make_shape("fs/src", {"data, a hole, data", {{0, 4096}, {4 * mib, 4096}}, 8 * mib});
  constexpr off_t cut_to = 4096 + 100;
  run_request request;
  // The fourth seek in the source looks for the data after the first run:
  // slowed, so that the cut comes first.
  request.library_faults = {"lseek:delay=1000:when=4:path=" + path("fs/src")};
  const std::string source = path("fs/src");
  const std::string copy = path("fs/copy");
  request.while_running = [source, copy](pid_t) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat status;
    while (!(::lstat(copy.c_str(), &status) == 0 && status.st_size >= 4096) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(::truncate(source.c_str(), cut_to), 0);
  };
  const run_result result = run("dupo", {"fs/src", "fs/copy"}, request);
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(status_of("fs/src").st_size, cut_to);
  EXPECT_EQ(status_of("fs/copy").st_size, cut_to);
  EXPECT_TRUE(read_file("fs/copy") == read_file("fs/src"));
}

INSTANTIATE_TEST_SUITE_P(places, dupo_sparse,
                         ::testing::Values(sparse_place{"tmpfs"}, sparse_place{"ext4"}),
                         [](const ::testing::TestParamInfo<sparse_place>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
