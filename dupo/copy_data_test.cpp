// Unit tests of the data copy: zero blocks, full devices, holes in the output.
#include "dupo/copy_data.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dupo/copy_run.hpp"
#include "tests/test_helpers.hpp"

namespace {

// A block of `count` bytes with room for the sentinel, zeroed like the
// engine's buffer.
std::vector<char> zero_block(std::size_t count) {
  return std::vector<char>(count + zero_test_spare, 0);
}

TEST(block_is_zero, every_length_and_position_of_a_lone_byte) {
  // Lengths around the word size, and a lone non-zero byte at every place,
  // so a scan that overshoots the data or stops a word early shows.
  for (std::size_t count = 0; count <= 13; ++count) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<char> block = zero_block(count);
    EXPECT_TRUE(block_is_zero(block.data(), count));
    for (std::size_t at = 0; at < count; ++at) {
      SCOPED_TRACE("non-zero at " + std::to_string(at));
      block = zero_block(count);
      block[at] = '\x80';
      EXPECT_FALSE(block_is_zero(block.data(), count));
    }
  }
}

TEST(block_is_zero, stale_bytes_after_the_data_do_not_count) {
  // The buffer is reused: bytes of an earlier, longer block lie behind a
  // short one.
  std::vector<char> block(copy_block_size + zero_test_spare, 'x');
  for (std::size_t i = 0; i < 5; ++i) block[i] = 0;
  EXPECT_TRUE(block_is_zero(block.data(), 5));
}

TEST(block_is_zero, whole_block) {
  std::vector<char> block = zero_block(copy_block_size);
  EXPECT_TRUE(block_is_zero(block.data(), copy_block_size));
  block[copy_block_size - 1] = 1;
  EXPECT_FALSE(block_is_zero(block.data(), copy_block_size));
}

TEST(write_all, full_device_fails_with_its_error) {
  const int descriptor = open("/dev/full", O_WRONLY);
  if (descriptor < 0) GTEST_SKIP() << "no /dev/full";
  errno = 0;
  EXPECT_EQ(write_all(descriptor, "abc", 3), -1);
  EXPECT_EQ(errno, ENOSPC);
  close(descriptor);
}

// --- the data path on regular files ------------------------------------------

// A source made of runs: data of one byte value written at an offset, and a
// length the file is cut or extended to (extension leaves a hole).
struct piece {
  off_t offset;
  std::size_t length;
  char byte;
};
struct layout {
  const char* what;
  std::vector<piece> pieces;
  off_t size;
};

constexpr off_t block = static_cast<off_t>(copy_block_size);
constexpr off_t bulk = static_cast<off_t>(bulk_read_size);

void make_source(const char* name, const layout& shape) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const piece& p : shape.pieces) {
    const std::string bytes(p.length, p.byte);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), p.offset),
              static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::ftruncate(fd, shape.size), 0);
  ::close(fd);
}

// Whether the file system keeps the block at `at` of `name` as data.
bool block_has_data(const char* name, off_t at) {
  const int fd = ::open(name, O_RDONLY);
  const off_t data = ::lseek(fd, at, SEEK_DATA);
  ::close(fd);
  return data >= 0 && data < at + block;
}

class copy_data_path : public scratch_dir_test {
 protected:
  int copy(sparse_mode_kind sparse) {
    copy_settings settings;
    settings.sparse_mode = sparse;
    node_state node;
    if (::stat("src", &node.source_status) != 0) return -1;
    node.dest_status = node.source_status;
    node.dest_absent = true;
    node.source = place{AT_FDCWD, "src", "src"};
    node.dest = place{AT_FDCWD, "dst", "dst"};
    node.source.operand = node.dest.operand = true;
    unique_fd source;
    unique_fd dest;
    copy_run run;
    if (copy_file_data(node, settings, 0644, run, source, dest) != data_copy::open) return -1;
    return close_source(source, "src") && close_destination(dest, "dst") ? 0 : -1;
  }
};

TEST_F(copy_data_path, holes_are_exactly_the_whole_zero_blocks_of_the_source) {
  // Sizes and runs across the many-block reads, holes that begin and end
  // inside a block, zeros stored as data, and files that end in a hole.
  const layout shapes[] = {
      {"empty", {}, 0},
      {"short tail of data", {{0, 10, 'a'}}, 10},
      {"data across a read boundary", {{bulk - 100, 200, 'b'}}, bulk + 5 * block},
      {"hole across read boundaries", {{0, 1, 'c'}, {3 * bulk + 7, 1, 'd'}}, 3 * bulk + 8},
      {"byte inside a hole block", {{70 * block + 5, 1, 'e'}}, 80 * block + 123},
      {"stored zeros then data", {{0, 3 * copy_block_size, '\0'}, {3 * block, 9, 'f'}}, 5 * block},
      {"ends in a hole off the block grid", {{block, 5000, 'g'}}, 9 * bulk + 77},
      {"only hole", {}, 2 * bulk + 1},
  };
  for (const layout& shape : shapes) {
    SCOPED_TRACE(shape.what);
    make_source("src", shape);
    ::unlink("dst");
    ASSERT_EQ(copy(sparse_always), 0);
    const std::string source = file_contents("src");
    const std::string dest = file_contents("dst");
    ASSERT_EQ(dest.size(), source.size());
    EXPECT_TRUE(dest == source);
    // Every whole block: data in the copy exactly when it holds a non-zero
    // byte. (A last part block is data in the copy either way: the closing
    // byte lands in it.)
    for (off_t at = 0; at + block <= shape.size; at += block) {
      const bool nonzero =
          source.find_first_not_of('\0', static_cast<std::size_t>(at)) <
          static_cast<std::size_t>(at + block);
      if (block_has_data("dst", at) != nonzero) {
        ADD_FAILURE() << "block at " << at << (nonzero ? " lost its data" : " is not a hole");
        break;
      }
    }
  }
}

TEST_F(copy_data_path, never_writes_every_block_and_auto_keeps_the_sources_holes) {
  make_source("src", {"hole", {{2 * bulk, 3, 'x'}}, 3 * bulk});
  struct stat source {};
  ASSERT_EQ(::stat("src", &source), 0);
  const bool holes_kept = source.st_blocks * 512 < source.st_size;
  for (sparse_mode_kind mode : {sparse_never, sparse_auto}) {
    SCOPED_TRACE(mode);
    ::unlink("dst");
    ASSERT_EQ(copy(mode), 0);
    EXPECT_TRUE(file_contents("dst") == file_contents("src"));
    // Where the file system keeps the source's holes, auto keeps them too:
    // only the block written to the source holds data.
    for (off_t at = 0; at < 3 * bulk; at += block) {
      const bool data = mode == sparse_never || !holes_kept || at == 2 * bulk;
      if (block_has_data("dst", at) != data) {
        ADD_FAILURE() << (data ? "hole at " : "data at ") << at;
        break;
      }
    }
  }
}

}  // namespace
