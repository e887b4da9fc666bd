#include "dupo/copy_data.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

}  // namespace
