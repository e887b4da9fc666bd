// Unit tests of the removal engine that a whole run cannot reach cheaply.
#include "erado/remove.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "erado/hash.hpp"
#include "support/error.hpp"
#include "tests/test_helpers.hpp"

namespace {

void* refuse(std::size_t) { return nullptr; }
// The default tuning, with an allocator that refuses.
const table_tuning refusing = {0.0f, 1.0f, 0.8f, 1.414f, false, refuse};

class remove_test : public scratch_dir_test {};

// A name that must be skipped for the rest of a listing has to be recorded;
// when that takes memory there is none of, the run ends.
TEST_F(remove_test, running_out_of_memory_for_a_skipped_name_ends_the_run) {
  std::filesystem::create_directory("kept-directory");
  tool_name = "erado";
  removal_options options;
  init_removal_options(options);  // not recursive: the directory fails
  EXPECT_EXIT(
      {
        removal_run run(options);
        run.skip_tuning = &refusing;
        (void)empty_current_directory(run);  // ends the run before it returns
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "is a directory\nerado: memory exhausted");
}

}  // namespace
