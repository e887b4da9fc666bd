// What -f changes in erado: an entry that vanishes between the listing
// and its removal is reported without -f and passed over with it, and of
// -f and -i the last one given wins.
#include <string>
#include <vector>

#include "tests/harness.hpp"

namespace {

class erado_force : public scratch_test {};

TEST_F(erado_force, an_entry_that_vanishes_before_its_removal_is_reported_without_force) {
  struct row {
    const char* what;
    const char* fault;   // the injector's entry, up to the path
    const char* gone;    // the entry that vanishes, below top/
    std::string err;     // without -f; with -f there is none
    std::vector<std::string> options = {};
  };
  const row rows[] = {
      {"a file, before it is unlinked", "unlink:vanish", "sub/file",
       "erado: cannot unlink `top/sub/file': No such file or directory\n"},
      // Opened to be entered, that open its only examination.
      {"a directory, before it is opened", "open:vanish", "empty",
       "erado: cannot change to directory `top/empty': No such file or directory\n"},
      // Examined by name first, for its device.
      {"a directory, before it is examined", "lstat:vanish", "empty",
       "erado: cannot stat `top/empty': No such file or directory\n", {"--one-file-system"}},
      {"a directory, once emptied, before it is removed", "rmdir:vanish", "sub",
       "erado: cannot remove directory `top/sub': No such file or directory\n"},
  };
  for (const row& r : rows) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (force ? ", with -f" : ", without -f"));
      make_dir("top/sub");
      make_dir("top/empty");
      write_file("top/sub/file", "x");
      run_request request;
      request.library_faults = {std::string(r.fault) + ":when=1:path=" + path("top/") + r.gone};
      std::vector<std::string> args = r.options;
      args.insert(args.end(), {force ? "-rf" : "-r", "top"});
      const run_result result = run("erado", args, request);
      EXPECT_EQ(result.err, force ? "" : r.err);
      EXPECT_EQ(result.status, force ? 0 : 1);
      EXPECT_FALSE(exists("top")) << "everything else goes";
      remove_tree(path("top"));
    }
  }
}

// A missing operand is what -f passes over; a script that ends its options
// with -i asks to be told.
TEST_F(erado_force, the_last_of_force_and_interactive_wins) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const row rows[] = {
      {{"-f", "-i", "missing"}, 1, "erado: cannot remove `missing': No such file or directory\n"},
      {{"-fi", "missing"}, 1, "erado: cannot remove `missing': No such file or directory\n"},
      {{"-i", "-f", "missing"}, 0, ""},
      {{"-if", "missing"}, 0, ""},
      {{"-f", "-i"}, 1, "erado: too few arguments\nTry `erado --help' for more information.\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.args));
    const run_result result = run("erado", r.args);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.status, r.status);
  }
}

}  // namespace
