// Defects the fault sweeps and the fuzzers found, one test each, at the
// level of whole runs.
#include <string>

#include "tests/harness.hpp"

namespace {

class regression : public scratch_test {};

// On short (8.3) names, x.12~ is both backup 2 of x.12 and its simple
// backup, so its number does not read back; the next run used to pick the
// same name again and rename onto the older backup.
TEST_F(regression, numbered_backups_on_short_names_never_replace_an_older_one) {
  write_file("x.12", "version 0");
  run_request request;
  request.library_faults = {"pathconf:value=12"};
  const char* expected_backups[] = {"x.11~", "x.12~", "x.13~", "x.14~"};
  for (int version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    write_file("a", "version " + std::to_string(version));
    const run_result result = run("dupo", {"-v", "--backup=numbered", "a", "x.12"}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "`a' -> `x.12' (backup: `" + std::string(expected_backups[version - 1]) + "')\n");
  }
  for (int version = 0; version < 4; ++version)
    EXPECT_EQ(read_file(expected_backups[version]), "version " + std::to_string(version));
  EXPECT_EQ(read_file("x.12"), "version 4");
}

}  // namespace
