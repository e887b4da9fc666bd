#include "erado/remove.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "erado/dir_stack.hpp"
#include "erado/hash.hpp"
#include "support/error.hpp"

namespace {

TEST(entry_name_hash, is_the_elf_hash_with_signed_bytes) {
  struct row {
    const char* name;
    std::size_t hash;  // modulo a prime above every value here
  };
  const row rows[] = {
      {"", 0},
      {"a", 97},
      {"ab", 1650},
      {"abcdefghij", 180004458},  // the top bits fold back in
      {"\xff", 268435215},         // a negative byte
      {"name-12345.txt", 240146660},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(entry_name_hash(r.name, 4294967291u), r.hash);
  }
  EXPECT_EQ(entry_name_hash("ab", 17), 1650u % 17);
}

TEST(entry_names_equal, compares_whole_strings) {
  EXPECT_TRUE(entry_names_equal("file", "file"));
  EXPECT_FALSE(entry_names_equal("file", "file2"));
  EXPECT_FALSE(entry_names_equal("File", "file"));
}

void* refuse(std::size_t) { return nullptr; }

// A name that must be skipped for the rest of a listing has to be recorded;
// when that takes memory there is none of, the run ends.
TEST(empty_current_directory, running_out_of_memory_for_a_skipped_name_ends_the_run) {
  std::string pattern = ::testing::TempDir() + "erado-skip-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::filesystem::create_directory(pattern + "/kept-directory");
  tool_name = "erado";
  removal_options options;
  init_removal_options(options);  // not recursive: the directory fails
  EXPECT_EXIT(
      {
        if (::chdir(pattern.c_str()) != 0) std::exit(2);
        init_path_stacks();
        set_table_allocator(refuse);
        empty_current_directory(options);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "is a directory\nerado: memory exhausted");
  std::filesystem::remove_all(pattern);
}

}  // namespace
