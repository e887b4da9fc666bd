// Names with control characters in every kind of message of the three
// tools: quoted or not, none of their controls reaches the terminal raw.
#include "tests/harness.hpp"

#include <string>
#include <vector>

#include "tests/locale_guard.hpp"

namespace {

// ESC, BEL, a raw C1 CSI and a UTF-8 encoded one.
const std::string hostile = "h\033]0 t\a\x9b" "2J\xc2\x9b" "m";
// What `hostile` must look like in a message: ESC as \033, BEL as \a, the byte 0x9b as \233, and
// the UTF-8 pair byte by byte as \302\233. Printable characters, the blank included, stay as they
// are.
const std::string escaped = "h\\033]0 t\\a\\2332J\\302\\233m";

// Makes the tools report on `hostile` and compares their whole output with text built from
// `escaped`, so one raw control byte fails the test.
class names_shown : public scratch_test {};

TEST_F(names_shown, every_message_escapes_the_controls_of_a_name) {
  write_file(hostile, "x");
  make_symlink("target", "l");
  make_dir(hostile + "d");
  write_file(hostile + "d/f", "f");
  make_dir("dir");
  struct row {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> faults;
    std::string err;
    std::string out;
  };
  const std::string try_help = "Try `dupo --help' for more information.\n";
  // The ownership row needs an injected fault and shows the name without quotes. The --parents row
  // is the one that succeeds, so its names appear on standard output.
  const row rows[] = {
      {"dupo", {hostile + "-missing", "dir"}, {},
       "dupo: cannot stat `" + escaped + "-missing': No such file or directory\n", ""},
      {"dupo", {"-d", "-p", "l", hostile + "-l"}, {"fchownat:EIO:path=" + hostile + "-l"},
       "dupo: preserving ownership for " + escaped + "-l: Input/output error\n", ""},
      {"dupo", {"--" + hostile, "a", "b"}, {},
       "dupo: unrecognized option `--" + escaped + "'\n" + try_help, ""},
      {"dupo", {"-\x9b", "a", "b"}, {}, "dupo: invalid option -- \\233\n" + try_help, ""},
      {"dupo", {"-v", "--parents", hostile + "d/f", "dir"}, {}, "",
       escaped + "d -> dir/" + escaped + "d\n`" + escaped + "d/f' -> `dir/" + escaped + "d/f'\n"},
      {"erado", {hostile + "-missing"}, {},
       "erado: cannot remove `" + escaped + "-missing': No such file or directory\n", ""},
      {"nidus", {hostile + "-missing/sub"}, {},
       "nidus: cannot create directory `" + escaped + "-missing/sub': No such file or directory\n",
       ""},
  };
  for (const row& r : rows) {
    // PrintToString keeps the trace itself printable.
    SCOPED_TRACE(testing::PrintToString(r.err + r.out));
    run_request request;
    request.library_faults = r.faults;
    const run_result result = run(r.program, r.args, request);
    // A row without expected diagnostics is a successful run.
    EXPECT_EQ(result.status, r.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, r.err);
    EXPECT_EQ(result.out, r.out);
  }
}

// In the user's UTF-8 locale a name's letters are shown as they are, its
// controls still escaped; in the C locale every byte beyond ASCII is
// escaped, as ever.
TEST_F(names_shown, letters_are_shown_in_a_utf8_locale_and_escaped_in_c) {
  {
    const in_locale probe(utf8_locale);
    if (!probe.ok()) GTEST_SKIP() << no_utf8_locale;
  }
  const std::string name = "\xc3\x96land.txt";  // Öland.txt
  const std::string with_control = "\xc3\x96\x1b\xc2\x9b";
  write_file(name, "x");
  struct row {
    const char* locale;
    std::string name_shown;
    std::string control_shown;
  };
  const row rows[] = {
      {utf8_locale, name, "\xc3\x96\\033\\302\\233"},
      {"C", "\\303\\226land.txt", "\\303\\226\\033\\302\\233"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.locale);
    run_request request;
    // LANG, as a user's session names it; the harness's LC_ALL set empty
    // counts as unset.
    request.env = {{"LC_ALL", ""}, {"LANG", r.locale}};
    request.input = "n\n";
    const run_result asked = run("erado", {"-i", name}, request);
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.err, "erado: remove `" + r.name_shown + "'? ");
    EXPECT_TRUE(exists(name));
    const run_result copied = run("dupo", {name, "missing/"}, request);
    EXPECT_EQ(copied.status, 1);
    EXPECT_EQ(copied.err, "dupo: cannot create regular file `missing/" + r.name_shown +
                              "': No such file or directory\n");
    const run_result made = run("nidus", {with_control + "/sub"}, request);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "nidus: cannot create directory `" + r.control_shown +
                            "/sub': No such file or directory\n");
  }
}

// The name shown unquoted when a destination could not be made writable
// for an answered overwrite.
TEST_F(names_shown, a_failed_mode_change_shows_the_name_escaped) {
  write_file("src", "new");
  write_file(hostile, "old", 0444);
  give_to_unprivileged(path(""));
  run_request request;
  request.unprivileged = true;
  request.input = "y\n";
  // The mode is changed through the descriptor that holds the file.
  request.library_faults = {"chmod:EIO"};
  const run_result result = run("dupo", {"-i", "src", hostile}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: overwrite `" + escaped + "', overriding mode 0444? dupo: " +
                            escaped + ": Input/output error\n");
  EXPECT_EQ(read_file(hostile), "old");
}

}  // namespace
