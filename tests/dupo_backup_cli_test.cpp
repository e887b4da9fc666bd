// dupo's backups of replaced files, its reproduction of hard links and the
// directories that --parents recreates, run as a whole program.
#include "tests/harness.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs dupo as a separate program in a scratch directory and judges it by what it leaves behind:
// exit status, exact output and messages, the listing of the destination and the contents of each
// file. A test lays out its files, calls dupo() with arguments and perhaps a request that sets the
// environment, injects a failure or drops privileges, then compares. Old, new and earlier contents
// differ in most tests, so reading a file back tells which one survived under which name. The
// table tests give each row its own directory or write the files again, because a backup left by
// one row would change the number or name that the next one gets. The --parents tests build on the
// same helpers through a derived fixture.
class dupo_backup : public scratch_test {
 protected:
  // Both parameters are taken by value and moved on, so a table row's options or a shared request
  // stay usable after the call. Leaving out the request runs with its defaults: no injected
  // failure and no change of user.
  run_result dupo(std::vector<std::string> args, run_request request = {}) const {
    return run("dupo", std::move(args), std::move(request));
  }

  // Lets a test write the expected names in whatever order reads best and still compare them with
  // a listing as whole vectors. The order is by bytes, so dst.~10~ sorts before dst.~9~.
  static std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  // Messages open a name with a backquote and close it with an apostrophe. Nothing is escaped
  // here, so it suits only names that the program prints unchanged.
  static std::string quoted(const std::string& name) { return "`" + name + "'"; }
};

// --- backup names -----------------------------------------------------------

TEST_F(dupo_backup, backup_kind_and_suffix_name_the_backup) {
  struct row {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> present;  // numbered backups already there
    std::string backup;                // "" when none is made
  };
  // A numbered backup takes the highest number present plus one, compared as numbers: 9 and 10
  // give 11, although 9 sorts last as text. DST.~4~ counts for dst, so case is ignored in the
  // match. An option's word wins over VERSION_CONTROL, an empty VERSION_CONTROL acts as if unset,
  // and -S alone is enough to ask for a backup.
  const row rows[] = {
      {{"--backup=numbered"}, {}, {"dst.~9~", "dst.~10~"}, "dst.~11~"},
      {{"--backup=t"}, {}, {}, "dst.~1~"},
      {{"--backup=nu"}, {}, {}, "dst.~1~"},
      {{"-b"}, {}, {}, "dst~"},
      {{"-b"}, {}, {"dst.~2~"}, "dst.~3~"},
      {{"--backup=existing"}, {}, {"DST.~4~"}, "dst.~5~"},
      {{"--backup=nil"}, {}, {}, "dst~"},
      {{"--backup=simple"}, {}, {"dst.~2~"}, "dst~"},
      {{"-b"}, {{"VERSION_CONTROL", "never"}}, {"dst.~2~"}, "dst~"},
      {{"-b"}, {{"VERSION_CONTROL", "t"}}, {}, "dst.~1~"},
      {{"-b"}, {{"VERSION_CONTROL", ""}}, {"dst.~1~"}, "dst.~2~"},
      {{"--backup=simple"}, {{"VERSION_CONTROL", "numbered"}}, {}, "dst~"},
      {{"--backup=off"}, {}, {}, ""},
      {{"--backup=none"}, {{"VERSION_CONTROL", "t"}}, {}, ""},
      {{"-S", ".bak"}, {}, {}, "dst.bak"},
      {{"--suffix=.bak", "--backup=numbered"}, {}, {}, "dst.~1~"},
      {{"-b"}, {{"SIMPLE_BACKUP_SUFFIX", ".orig"}}, {}, "dst.orig"},
      {{"-S", ".bak"}, {{"SIMPLE_BACKUP_SUFFIX", ".orig"}}, {}, "dst.bak"},
      {{"-V", "numbered"}, {}, {}, "dst.~1~"},
  };
  write_file("src", "new");
  int index = 0;
  for (const row& r : rows) {
    // A directory for each row keeps the numbered backups of one row from raising the numbers of
    // the next.
    const std::string where = "r" + std::to_string(index++);
    SCOPED_TRACE(where + " " + r.options.front() + " -> " + r.backup);
    make_dir(where);
    write_file(where + "/dst", "old");
    // Each earlier backup holds its own name, so the check at the end of the loop would notice one
    // that was overwritten or swapped with another.
    for (const auto& name : r.present) write_file(where + "/" + name, name);

    run_request request;
    request.env = r.env;
    std::vector<std::string> args = r.options;
    args.push_back("src");
    args.push_back(where + "/dst");
    const run_result result = dupo(args, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(where + "/dst"), "new");

    // The whole listing is compared, not just the one backup name: a second backup, a leftover
    // temporary file or, in the rows with an empty name, any backup at all would make it differ.
    std::vector<std::string> expected = r.present;
    expected.push_back("dst");
    if (!r.backup.empty()) {
      expected.push_back(r.backup);
      EXPECT_EQ(read_file(where + "/" + r.backup), "old");
    }
    EXPECT_EQ(entries(where), sorted(expected));
    for (const auto& name : r.present) EXPECT_EQ(read_file(where + "/" + name), name);
  }
}

TEST_F(dupo_backup, bad_backup_words_are_usage_errors) {
  // The tail that all four errors share; a row gives only the first line, which names the bad word
  // and where it came from.
  const std::string valid =
      "Valid arguments are:\n  - `none', `off'\n  - `simple', `never'\n"
      "  - `existing', `nil'\n  - `numbered', `t'\n"
      "Try `dupo --help' for more information.\n";
  struct row {
    std::vector<std::string> options;
    std::string control;  // VERSION_CONTROL, "" for unset
    std::string message;
  };
  // The word n begins none, never, nil and numbered, so it is ambiguous, while T is invalid
  // because case counts and only t is listed. An empty --backup= hands the choice to
  // VERSION_CONTROL, so that message blames the variable and not the option.
  const row rows[] = {
      {{"--backup=n"}, "", "dupo: ambiguous argument `n' for `backup type'\n"},
      {{"--backup=T"}, "", "dupo: invalid argument `T' for `backup type'\n"},
      {{"-b"}, "bogus", "dupo: invalid argument `bogus' for `$VERSION_CONTROL'\n"},
      {{"--backup="}, "n", "dupo: ambiguous argument `n' for `$VERSION_CONTROL'\n"},
  };
  write_file("src", "new");
  write_file("dst", "old");
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    run_request request;
    // An empty string in the table leaves the variable out of the request altogether; a variable
    // set to nothing cannot be expressed by these rows.
    if (!r.control.empty()) request.env = {{"VERSION_CONTROL", r.control}};
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"src", "dst"});
    const run_result result = dupo(args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.message + valid);
    // The words are checked before any file is touched: the destination keeps its contents and no
    // backup name appears.
    EXPECT_EQ(read_file("dst"), "old");
    EXPECT_EQ(entries(""), sorted({"dst", "src"}));
  }
  // Without backups requested, VERSION_CONTROL is never read.
  run_request ignored;
  // The same word was an error above together with -b, so success here shows that the variable
  // matters only once a backup is asked for.
  ignored.env = {{"VERSION_CONTROL", "bogus"}};
  EXPECT_EQ(dupo({"src", "dst"}, ignored).status, 0);
}

// The backup's name is added to the ordinary line for the copy, in the same quotes, and not
// printed as a line of its own.
TEST_F(dupo_backup, verbose_line_names_the_backup) {
  write_file("src", "new");
  write_file("dst", "old");
  const run_result result = dupo({"-v", "--backup=numbered", "src", "dst"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "`src' -> `dst' (backup: `dst.~1~')\n");
  EXPECT_EQ(result.err, "");
}

// Restoring a file from its backup must not move the file over the very
// backup being read, however the source is spelt; a name of the same last
// component in another directory is another file.
TEST_F(dupo_backup, backup_over_the_source_is_refused) {
  make_dir("d");
  make_dir("other");
  // A link to the directory itself gives dst~ and dst a second spelling through here/, which
  // comparing the text of the names would miss.
  make_symlink(".", "here");
  make_symlink("dst~", "to-backup");
  struct row {
    std::string source;
    std::string dest;
  };
  // Each row but the last names the entry dst~ of the scratch directory itself, by way of dots, a
  // climb out of a subdirectory, a link to the directory or an absolute path. The destination is
  // respelt too, so neither side can be compared as plain text.
  const row rows[] = {
      {"dst~", "dst"},        {"./dst~", "dst"},        {"d/../dst~", "dst"},
      {"here/dst~", "dst"},   {path("dst~"), "dst"},    {"dst~", "./dst"},
      {"dst~", "here/dst"},   {"other/../d/../dst~", path("dst")},
      // Reached through a link, the source would go with its entry.
      {"to-backup", "dst"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.source + " " + r.dest);
    // Both files are written again for each row, so a row that destroyed the source would fail
    // alone and not disturb those after it.
    write_file("dst~", "source");
    write_file("dst", "old");
    const run_result result = dupo({"-b", r.source, r.dest});
    EXPECT_EQ(result.status, 1);
    // The message has two spaces after the semicolon; the comparison is exact, so they have to
    // stay.
    EXPECT_EQ(result.err, "dupo: backing up " + quoted(r.dest) + " would destroy source;  " +
                              quoted(r.source) + " not copied\n");
    EXPECT_EQ(read_file("dst~"), "source");
    EXPECT_EQ(read_file("dst"), "old");
  }

  // The last component is dst~ again, but in another directory, so the backup does not touch the
  // source. Afterwards dst holds "other" and dst~ holds "old", which the next part starts from.
  write_file("other/dst~", "other");
  run_result result = dupo({"-b", "other/dst~", "dst"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file("dst"), "other");
  EXPECT_EQ(read_file("dst~"), "old");
  EXPECT_EQ(read_file("other/dst~"), "other");

  // Another hard link of the backup keeps the source whole.
  write_file("dst", "current");
  // d/hard and dst~ are now two names of one file holding "old". Moving dst over dst~ removes only
  // that name; the contents live on under d/hard and can still be copied, so this must not be
  // refused.
  ASSERT_EQ(::link(path("dst~").c_str(), path("d/hard").c_str()), 0);
  result = dupo({"-b", "d/hard", "dst"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file("dst"), "old");
  EXPECT_EQ(read_file("dst~"), "current");
  EXPECT_EQ(read_file("d/hard"), "old");
}

// A simple backup name shortened to fit is shared by every name with the
// same leading part: what is there already, an earlier backup of another
// file or a file of its own, is never replaced.
TEST_F(dupo_backup, shortened_simple_backup_names_never_replace_a_file) {
  // A name of 254 letters plus x or y is 255 bytes, the longest that fits. Adding ~ would make
  // 256, so the last letter gives way to it, and both names arrive at the same 254 letters plus ~.
  const std::string stem(254, 'n');
  const std::string fitted = "t/" + stem + "~";
  const std::string names[] = {"t/" + stem + "x", "t/" + stem + "y"};
  write_file("src", "new");

  // Operands, then entries met in a tree copied over an earlier copy (in
  // the order they are listed).
  for (const bool in_tree : {false, true}) {
    SCOPED_TRACE(in_tree ? "in a tree" : "operands");
    // The second pass must start without the backup and the copies that the first one left, or its
    // names would already be taken.
    remove_tree(path("t"));
    remove_tree(path("from"));
    make_dir("t");
    make_dir("from");
    for (const std::string& name : names) {
      // The old contents include the file's own name, so the text found at the shared backup name
      // tells which of the two files was moved there.
      write_file(name, "old " + name);
      write_file("from/" + name.substr(2), "new");
    }
    run_result result;
    if (in_tree) {
      // One run meets both names here, so the second must see that the first has just taken the
      // backup name. The operand case uses two runs instead, where the name is found already on
      // disk.
      result = dupo({"-R", "-b", "from/.", "t"});
    } else {
      const run_result first = dupo({"-b", "src", names[0]});
      EXPECT_EQ(first.status, 0) << first.err;
      result = dupo({"-b", "src", names[1]});
    }
    EXPECT_EQ(result.status, 1);
    // The one backed up first keeps its old contents at the fitted name,
    // the other is left as it was.
    const bool first_backed_up = read_file(names[0]) == "new";
    const std::string& backed_up = names[first_backed_up ? 0 : 1];
    const std::string& refused = names[first_backed_up ? 1 : 0];
    // The operand from/. leaves its dot in the destination names, so the message shows t/./ before
    // the last component. The substr drops the two characters of "t/".
    const std::string shown = in_tree ? "t/./" + refused.substr(2) : refused;
    EXPECT_EQ(result.err, "dupo: cannot backup " + quoted(shown) +
                              ": every backup name that fits is taken\n");
    EXPECT_EQ(read_file(fitted), "old " + backed_up);
    EXPECT_EQ(read_file(refused), "old " + refused);
  }

  // An unrelated file at the fitted name.
  remove_tree(path("t"));
  make_dir("t");
  // No run of the program made this file, and it must be kept just the same: the refusal rests on
  // the name being taken, not on who took it.
  write_file(fitted, "unrelated");
  write_file(names[1], "old");
  const run_result result = dupo({"-b", "src", names[1]});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dupo: cannot backup " + quoted(names[1]) + ": every backup name that fits is taken\n");
  EXPECT_EQ(read_file(fitted), "unrelated");
  EXPECT_EQ(read_file(names[1]), "old");

  // A name that fits whole still replaces its own earlier backup.
  write_file("t/dst", "old");
  // With its suffix the name is only four characters long, so nothing is cut off and dst~ can
  // belong to dst alone. Replacing the older simple backup is then the normal behaviour.
  write_file("t/dst~", "older");
  EXPECT_EQ(dupo({"-b", "src", "t/dst"}).status, 0);
  EXPECT_EQ(read_file("t/dst~"), "old");
}

// With force and a backup, naming one file as both source and destination is no error. The file
// keeps its name and contents, and the backup name receives the same contents and mode.
TEST_F(dupo_backup, forced_backup_of_a_file_onto_itself_copies_it_to_its_backup_name) {
  struct row {
    std::vector<std::string> options;
    std::vector<std::string> present;
    std::string backup;
  };
  // The suffix and numbering rules are those of an ordinary backup: the present f.~4~ leads to
  // f.~5~, and -S gives f.keep without -b.
  const row rows[] = {
      {{"-f", "-b"}, {}, "f~"},
      {{"--force", "--backup=numbered"}, {"f.~4~"}, "f.~5~"},
      {{"-f", "-S", ".keep"}, {}, "f.keep"},
  };
  int index = 0;
  for (const row& r : rows) {
    const std::string where = "r" + std::to_string(index++);
    SCOPED_TRACE(where + " " + r.backup);
    make_dir(where);
    write_file(where + "/f", "content", 0640);
    for (const auto& name : r.present) write_file(where + "/" + name, name);
    std::vector<std::string> args = r.options;
    args.push_back(where + "/f");
    args.push_back(where + "/f");
    const run_result result = dupo(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(where + "/f"), "content");
    EXPECT_EQ(read_file(where + "/" + r.backup), "content");
    // The mode 0640 is given to the file explicitly, so the check shows that the backup took the
    // file's mode along with its contents.
    EXPECT_EQ(mode_of(where + "/" + r.backup), 0640u);
  }
}

// An empty suffix names the destination itself: the copy must not write
// into the file it has just "backed up".
TEST_F(dupo_backup, empty_suffix_fails_cleanly_and_keeps_the_old_file_whole) {
  write_file("src", "new");
  // The old text is longer than the new one, so even a write that did not shorten the file first
  // would show up in the contents.
  write_file("dst", "the old, longer content");
  const run_result result = dupo({"-S", "", "src", "dst"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot create regular file `dst': File exists\n");
  EXPECT_EQ(read_file("dst"), "the old, longer content");
  EXPECT_EQ(entries(""), sorted({"dst", "src"}));
}

TEST_F(dupo_backup, short_names_get_their_backups_fitted) {
  struct row {
    std::string option;
    std::string file;
    std::vector<std::string> present;
    std::string backup;
  };
  // The expected names fit eight characters, a dot and three more, which is 12 in all. So
  // readme.txt gives up its last t for the ~, and makefile its last letter. A longer number eats
  // further into the name: after t9~ comes 10~ with no t left, and after readme.99~ the four
  // characters of 100~ leave only read, without a dot.
  const row rows[] = {
      {"-b", "readme.txt", {}, "readme.tx~"},
      {"-b", "makefile", {}, "makefil~"},
      {"-b", "foo.c", {}, "foo.c~"},
      {"--backup=numbered", "foo.c", {}, "foo.c1~"},
      {"--backup=numbered", "foo", {}, "foo.~1~"},
      // The short forms of earlier backups are counted again.
      {"--backup=numbered", "readme.txt", {"readme.t2~"}, "readme.t3~"},
      {"--backup=numbered", "readme.txt", {"readme.t9~"}, "readme.10~"},
      {"-b", "readme.txt", {"readme.10~"}, "readme.11~"},
      {"-b", "readme.txt", {"readme.99~"}, "read100~"},
  };
  write_file("src", "new");
  int index = 0;
  for (const row& r : rows) {
    const std::string where = "r" + std::to_string(index++);
    SCOPED_TRACE(where + " " + r.file + " -> " + r.backup);
    make_dir(where);
    write_file(where + "/" + r.file, "old");
    for (const auto& name : r.present) write_file(where + "/" + name, name);
    run_request request;
    // The limit is forced to 12 for the run, so the result does not depend on what the scratch
    // file system allows.
    request.library_faults = {"pathconf:value=12"};
    const run_result result = dupo({r.option, "src", where + "/" + r.file}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(where + "/" + r.file), "new");
    EXPECT_EQ(read_file(where + "/" + r.backup), "old");
  }
}

// A directory whose listing cannot be read or closed holds no numbered
// backups, and a limit that cannot be learnt counts as 255.
TEST_F(dupo_backup, scan_and_limit_failures_fall_back_quietly) {
  struct row {
    std::string option;
    std::string fault;  // the directory's name is appended
    std::string backup;
  };
  // Each directory holds readme.txt.~3~, so a working scan would give number 4. When the listing
  // fails to open or close, -b falls back to the simple name and numbered starts at 1. In the last
  // row only the limit is unknown; the scan still works and gives 4.
  const row rows[] = {
      {"-b", "opendir:EACCES:path=", "readme.txt~"},
      {"--backup=numbered", "opendir:EACCES:path=", "readme.txt.~1~"},
      {"-b", "closedir:EIO:path=", "readme.txt~"},
      {"-b", "pathconf:EINVAL:path=", "readme.txt.~4~"},
  };
  write_file("src", "new");
  int index = 0;
  for (const row& r : rows) {
    const std::string where = "r" + std::to_string(index++);
    SCOPED_TRACE(where + " " + r.fault + " -> " + r.backup);
    make_dir(where);
    write_file(where + "/readme.txt", "old");
    write_file(where + "/readme.txt.~3~", "three");
    run_request request;
    // The fault is tied to this row's directory by its absolute path, and the destination is
    // passed under the same absolute path.
    request.library_faults = {r.fault + path(where)};
    const run_result result = dupo({r.option, "src", path(where + "/readme.txt")}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    // The fallback is silent as well as successful: none of these failures may reach the user as a
    // message.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(where + "/" + r.backup), "old");
    EXPECT_EQ(read_file(where + "/readme.txt.~3~"), "three");
  }
}

// A name too long for any numbered suffix gets the same backup name for
// every number: once that name is taken, the copy is refused before
// anything is renamed, and every older contents stays.
TEST_F(dupo_backup, numbered_backups_of_a_longest_name_never_replace_one_another) {
  const std::string name(255, 'n');
  // The name already has 255 characters, so the suffix is cut to a single ~ in place of the last
  // letter, and no room is left for a number that would tell one backup from the next.
  const std::string backup = name.substr(0, 254) + "~";
  write_file(name, "v0");
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const std::string source = "src" + std::to_string(run);
    write_file(source, "v" + std::to_string(run));
    const run_result result = dupo({"--backup=numbered", source, name});
    // The first run moves v0 to the backup name and writes v1. Runs 2 and 3 find that name taken
    // and are refused, so the two contents checked below are the same after each of the three
    // passes.
    if (run == 1) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "dupo: cannot backup " + quoted(name) +
                                ": every backup name that fits is taken\n");
    }
    EXPECT_EQ(read_file(backup), "v0");
    EXPECT_EQ(read_file(name), "v1");
  }
  // The full listing also shows that the refused runs left no other backup name behind.
  EXPECT_EQ(entries(""), sorted({backup, name, "src1", "src2", "src3"}));
}

// Several backups of one name in one run number on from each other.
TEST_F(dupo_backup, backups_made_in_one_run_number_on) {
  make_dir("a");
  make_dir("b");
  make_dir("c");
  make_dir("dir");
  write_file("a/f", "a");
  write_file("b/f", "b");
  write_file("c/f", "c");
  write_file("dir/f", "old");
  write_file("dir/f.~4~", "four");
  // Each of the three sources replaces dir/f in turn. The old file goes to number 5, then a's
  // contents to 6 and b's to 7, counting on from the 4 already there, and c's stay as the file
  // itself.
  const run_result result = dupo({"--backup=numbered", "a/f", "b/f", "c/f", "dir"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(entries("dir"), sorted({"f", "f.~4~", "f.~5~", "f.~6~", "f.~7~"}));
  EXPECT_EQ(read_file("dir/f.~5~"), "old");
  EXPECT_EQ(read_file("dir/f.~6~"), "a");
  EXPECT_EQ(read_file("dir/f.~7~"), "b");
  EXPECT_EQ(read_file("dir/f"), "c");
}

// The numbers come out as a fresh look at the directory would give them,
// after the run itself made a numbered name and after a failed copy put
// its backup back.
TEST_F(dupo_backup, numbers_follow_the_names_the_run_made_and_took_back) {
  for (const char* d : {"a", "b", "dir"}) make_dir(d);
  for (const char* name : {"a/f", "a/g", "b/f", "b/f.~7~"}) write_file(name, name);
  write_file("dir/f", "old f");
  write_file("dir/g", "old g");
  run_request request;
  // Only the reading of a/f fails. By then dir/f has been moved to its backup, so the backup has
  // to be renamed back and its number becomes free again.
  request.library_faults = {"read:EIO:path=" + path("a/f")};
  const run_result result =
      dupo({"--backup=numbered", "a/g", "a/f", "b/f.~7~", "b/f", "dir"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: reading `a/f': Input/output error\n");
  EXPECT_EQ(entries("dir"), sorted({"f", "f.~7~", "f.~8~", "g", "g.~1~"}));
  EXPECT_EQ(read_file("dir/f.~8~"), "old f");
  EXPECT_EQ(read_file("dir/f"), "b/f");
}

// Refreshing an earlier copy with backups, where a directory is listed
// after a file that was backed up: entering the directory moves the walk's
// list of names, which the numbering must not read afterwards (the
// sanitizer build catches a read of the old list).
TEST_F(dupo_backup, refreshing_a_tree_with_backups_enters_directories_after_backups) {
  make_dir("src");
  // Eight files and eight directories make it likely that the listing mixes them, and a hundred
  // long names in each directory make its list of names large.
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    write_file("src/file" + n, "file " + n);
    make_dir("src/dir" + n);
    for (int j = 0; j < 100; ++j)
      write_file("src/dir" + n + "/an-entry-with-a-longer-name-" + std::to_string(j), "entry");
  }
  bool file_seen = false, dir_after_file = false;
  for (const auto& entry : fs::directory_iterator(path("src"))) {
    // The order of these two lines matters: the directory is judged by the files seen before it,
    // and only then is the present entry counted.
    if (entry.is_directory()) dir_after_file = dir_after_file || file_seen;
    file_seen = file_seen || !entry.is_directory();
  }
  // Without a directory listed after a file, the run below would not go through the case this test
  // is for, so it fails openly instead of passing for nothing.
  ASSERT_TRUE(dir_after_file) << "the listing puts no directory after a file";
  make_dir("dst");
  // This first copy has nothing to replace; it only sets up dst/src for the two refreshes below.
  ASSERT_EQ(dupo({"-R", "src", "dst"}).status, 0);

  // Which number each backup gets depends on the order (file1~ counts as
  // a shortened backup of file2): every old contents is under some
  // backup of its own name.
  const auto backups_holding = [this](const std::string& folder, const std::string& name,
                                      const std::string& contents) {
    int found = 0;
    for (const std::string& entry : entries(folder))
      if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
          read_file(folder + "/" + entry) == contents)
        ++found;
    return found;
  };
  // The order of the options matters for the counts below: the -b pass leaves one backup of each
  // old file, and the numbered pass, over the same tree, adds a second one.
  for (const std::string option : {"-b", "--backup=numbered"}) {
    SCOPED_TRACE(option);
    write_file("src/file0", "newer " + option);
    const run_result result = dupo({"-R", option, "src", "dst"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file("dst/src/file0"), "newer " + option);
    EXPECT_EQ(backups_holding("dst/src", "file7", "file 7"), option == "-b" ? 1 : 2);
    // The name ending in 99 is chosen because no other entry begins with it; one ending in 9 would
    // also match the entries 90 to 99, which hold the same text.
    EXPECT_EQ(backups_holding("dst/src/dir7", "an-entry-with-a-longer-name-99", "entry"),
              option == "-b" ? 1 : 2);
  }
}

TEST_F(dupo_backup, failed_backup_rename) {
  // A directory the user may not change: the rename is refused.
  make_dir("shut");
  write_file("shut/dst", "old");
  write_file("src", "new");
  give_to_unprivileged(path("shut"));
  // The directory belongs to the unprivileged user but has no write permission, and the run is
  // made as that user, because root would not be stopped by the mode.
  ASSERT_EQ(::chmod(path("shut").c_str(), 0555), 0);
  run_request unprivileged;
  unprivileged.unprivileged = true;
  run_result result = dupo({"-b", "src", "shut/dst"}, unprivileged);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot backup `shut/dst': Permission denied\n");
  EXPECT_EQ(read_file("shut/dst"), "old");
  EXPECT_EQ(entries("shut"), std::vector<std::string>{"dst"});

  // A rename that fails for another reason.
  write_file("dst", "old");
  run_request faulty;
  // All three forms of the rename call are listed, so the fault does not depend on which one the
  // program or its library uses.
  faulty.faults = {"rename,renameat,renameat2:error=EIO"};
  faulty.fault_paths = {path("dst")};
  result = dupo({"-b", "src", path("dst")}, faulty);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot backup " + quoted(path("dst")) + ": Input/output error\n");
  EXPECT_EQ(read_file("dst"), "old");
}

// A rename that finds no destination means the destination went away: the
// copy goes on without a backup. The injected failure leaves the file in
// place, so the creation that must not replace an existing file then fails,
// and there is no backup to put back.
TEST_F(dupo_backup, destination_gone_at_its_backup_is_copied_without_one) {
  write_file("src", "new");
  write_file("dst", "old");
  run_request request;
  request.library_faults = {"renameat:ENOENT:path=" + path("dst")};
  const run_result result = dupo({"-v", "-b", "src", path("dst")}, request);
  EXPECT_EQ(result.status, 1);
  // The line has no backup part: the program took the missing name to mean that there was nothing
  // to back up.
  EXPECT_EQ(result.out, "`src' -> " + quoted(path("dst")) + "\n");
  EXPECT_EQ(result.err,
            "dupo: cannot create regular file " + quoted(path("dst")) + ": File exists\n");
  EXPECT_EQ(read_file("dst"), "old");
  EXPECT_EQ(entries(""), sorted({"dst", "src"}));
}

// --- nothing lost ------------------------------------------------------------

// Every failure after the backup was made puts the old file back.
TEST_F(dupo_backup, failure_after_the_backup_renames_it_back) {
  const std::string dst = path("dst"), backup = path("dst~");
  struct row {
    std::string what;
    std::vector<std::string> options;
    std::string source;      // relative to the scratch directory
    std::string fault;       // for strace; "lib:" marks a library fault
    std::string fault_path;  // "" for the destination
    std::string message;
  };
  // The rows go through the steps that can fail once the old file has been moved away, for regular
  // copies, links of both kinds and a fifo. Calls that can stand in for each other are listed
  // together, such as write and sendfile.
  const row rows[] = {
      {"descriptor status", {}, "src", "lib:fstat:EIO", "",
       "cannot fstat " + quoted(dst) + ": Input/output error"},
      {"seek over a hole", {"--sparse=always"}, "zeros", "lib:lseek:EIO", "",
       "cannot lseek " + quoted(dst) + ": Input/output error"},
      {"length after a hole", {"--sparse=always"}, "zeros", "lib:ftruncate:EIO", "",
       "writing " + quoted(dst) + ": Input/output error"},
      {"open", {}, "src", "openat:error=EACCES", "",
       "cannot create regular file " + quoted(dst) + ": Permission denied"},
      {"read", {}, "src", "read,sendfile:error=EIO", path("src"),
       "reading `src': Input/output error"},
      {"write", {}, "src", "write,sendfile:error=ENOSPC", "",
       "writing " + quoted(dst) + ": No space left on device"},
      {"close", {}, "src", "close:error=EIO", "",
       "closing " + quoted(dst) + ": Input/output error"},
      {"hard link", {"-l"}, "src", "link,linkat:error=EMLINK", "",
       "cannot create link " + quoted(dst) + ": Too many links"},
      {"symbolic link", {"-s"}, path("src"), "symlink,symlinkat:error=EIO", "",
       "cannot create symbolic link " + quoted(dst) + " to " + quoted(path("src")) +
           ": Input/output error"},
      {"copied symbolic link", {"-d"}, "link", "symlink,symlinkat:error=EIO", "",
       "cannot create symbolic link " + quoted(dst) + ": Input/output error"},
      {"fifo", {"-R"}, "fifo", "mknod,mknodat:error=EIO", "",
       "cannot create fifo " + quoted(dst) + ": Input/output error"},
  };
  write_file("src", "new");
  // Three blocks of zeros let --sparse=always skip the data as a hole, which is what brings the
  // seek and the setting of the length into play.
  write_file("zeros", std::string(3 * 4096, '\0'));
  ASSERT_EQ(::symlink("src", path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("dst", "old");
    run_request request;
    const std::string fault_path = r.fault_path.empty() ? dst : r.fault_path;
    // A row marked "lib:" loses the mark and gains the path: "lib:fstat:EIO" becomes
    // "fstat:EIO:path=" and the file's name. Other rows keep the fault and the path in separate
    // fields of the request.
    if (r.fault.rfind("lib:", 0) == 0) {
      request.library_faults = {r.fault.substr(4) + ":path=" + fault_path};
    } else {
      request.faults = {r.fault};
      request.fault_paths = {fault_path};
    }
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"-v", "-b", r.source, dst});
    const run_result result = dupo(args, request);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dupo: " + r.message + "\n");
    // The two lines in this order show that the backup was really made and then undone; without
    // them, a failure before the backup would leave the same files.
    EXPECT_EQ(result.out, quoted(r.source) + " -> " + quoted(dst) + " (backup: " +
                              quoted(backup) + ")\n" + quoted(backup) + " -> " + quoted(dst) +
                              " (unbackup)\n");
    struct stat status {};
    // The destination is examined without following links, because a symbolic link left behind by
    // one of the link rows would otherwise be judged by the file it leads to.
    ASSERT_EQ(::lstat(dst.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(read_file("dst"), "old");
    EXPECT_FALSE(exists("dst~"));
  }
}

TEST_F(dupo_backup, failed_undo_leaves_the_old_file_under_its_backup_name) {
  write_file("src", "new");
  write_file("dst", "old");
  run_request request;
  // The first rename makes the backup, the second would undo it.
  request.library_faults = {"open:EACCES:path=" + path("dst"), "openat:EACCES:path=" + path("dst"),
                            "renameat:EIO:when=2:path=" + path("dst")};
  const run_result result = dupo({"-b", "src", path("dst")}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot create regular file " + quoted(path("dst")) +
                            ": Permission denied\n"
                            "dupo: cannot un-backup " + quoted(path("dst")) +
                            ": Input/output error\n");
  // The old contents are not lost: they stay under the backup name, where the user can find them.
  EXPECT_EQ(read_file("dst~"), "old");
}

// A reproduced hard link that fails puts the replaced file back; the one
// copied before it keeps its backup.
TEST_F(dupo_backup, failed_hard_link_after_a_backup_renames_it_back) {
  make_dir("src");
  write_file("src/x", "new");
  ASSERT_EQ(::link(path("src/x").c_str(), path("src/y").c_str()), 0);
  make_dir("dst/src");
  write_file("dst/src/x", "old x");
  write_file("dst/src/y", "old y");
  run_request request;
  // Which of the two names is met first depends on the listing, so linking is made to fail for
  // both. The first is copied as data and needs no link, so only the second one hits the fault.
  request.library_faults = {"linkat:EMLINK:path=" + path("dst/src/x"),
                            "linkat:EMLINK:path=" + path("dst/src/y")};
  const run_result result = dupo({"-a", "-b", path("src"), path("dst")}, request);
  EXPECT_EQ(result.status, 1);

  const bool x_first = read_file("dst/src/x") == "new";
  const std::string first = x_first ? "x" : "y", second = x_first ? "y" : "x";
  EXPECT_EQ(result.err, "dupo: cannot create hard link " + quoted(path("dst/src/" + second)) +
                            " to " + quoted(path("dst/src/" + first)) + ": Too many links\n");
  EXPECT_EQ(read_file("dst/src/" + first), "new");
  EXPECT_EQ(read_file("dst/src/" + first + "~"), "old " + first);
  EXPECT_EQ(read_file("dst/src/" + second), "old " + second);
  // The second name has no backup left, since its old file was moved back, while the first keeps
  // the backup of a replacement that succeeded.
  EXPECT_EQ(entries("dst/src"), sorted({"x", "y", first + "~"}));
}

// --- hard links and directories met again ------------------------------------

TEST_F(dupo_backup, status_of_a_new_directory_unavailable) {
  make_dir("src");
  write_file("src/f", "data");
  const std::string dst = path("dst");
  run_request request;
  // Only the first status call on the destination fails, which is the one made right after the
  // directory was created.
  request.library_faults = {"fstat:EIO:when=1:path=" + dst};
  const run_result result = dupo({"-R", "src", dst}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: " + quoted(dst) + ": Input/output error\n");
  // Made, but neither filled nor given attributes.
  EXPECT_TRUE(entries("dst").empty());
}

TEST_F(dupo_backup, directory_met_again_under_another_name) {
  if (!running_as_root()) GTEST_SKIP() << "a bind mount needs root";
  make_dir("src/one");
  write_file("src/one/f", "data");
  make_dir("src/two");
  // The bind mount shows one directory under two names with the same device and inode, which is
  // how the program recognises something it has copied before. Directories cannot be hard-linked,
  // so the second name must be refused.
  if (::mount(path("src/one").c_str(), path("src/two").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  const run_result result = dupo({"-R", "src", "dst"});
  ::umount2(path("src/two").c_str(), 0);
  EXPECT_EQ(result.status, 1);
  const std::string one_first = "dupo: will not create hard link `dst/two' to directory `dst/one'\n";
  const std::string two_first = "dupo: will not create hard link `dst/one' to directory `dst/two'\n";
  // Either name may be listed first, so both messages are accepted, and the one received decides
  // which copy must hold the data and which must be absent.
  EXPECT_TRUE(result.err == one_first || result.err == two_first) << result.err;
  const bool one = result.err == one_first;
  EXPECT_EQ(read_file(one ? "dst/one/f" : "dst/two/f"), "data");
  EXPECT_FALSE(exists(one ? "dst/two" : "dst/one"));
}

TEST_F(dupo_backup, failed_hard_link_to_an_earlier_copy) {
  make_dir("src");
  write_file("src/x", "data");
  ASSERT_EQ(::link(path("src/x").c_str(), path("src/y").c_str()), 0);
  run_request request;
  request.library_faults = {"linkat:EMLINK:path=" + path("dst/x"),
                            "linkat:EMLINK:path=" + path("dst/y")};
  const run_result result = dupo({"-a", path("src"), path("dst")}, request);
  EXPECT_EQ(result.status, 1);
  // The destination did not exist before, so the one name present afterwards is the one that was
  // copied first; the other failed as a link and left nothing.
  const bool x_first = exists("dst/x");
  const std::string first = x_first ? "x" : "y", second = x_first ? "y" : "x";
  EXPECT_EQ(result.err, "dupo: cannot create hard link " + quoted(path("dst/" + second)) +
                            " to " + quoted(path("dst/" + first)) + ": Too many links\n");
  EXPECT_EQ(entries("dst"), std::vector<std::string>{first});
}

// --- --parents ---------------------------------------------------------------

class dupo_parents : public dupo_backup {
 protected:
  // The modes 0705 and 0751 are unusual and differ from each other, so a directory that has the
  // right one must have got it from its own source directory and not from a default. The chmod
  // sets the outer mode explicitly.
  void SetUp() override {
    dupo_backup::SetUp();
    make_dir("a/b", 0705);
    ASSERT_EQ(::chmod(path("a").c_str(), 0751), 0);
    write_file("a/b/c", "data");
    make_dir("dir");
  }
};

TEST_F(dupo_parents, creates_the_source_path_and_gives_it_the_source_modes) {
  const run_result result = dupo({"-v", "--parents", "a/b/c", "dir"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The lines for made directories carry no quotes, while the line for the copied file does. The
  // directories come from the outermost inwards, as each needs its parent.
  EXPECT_EQ(result.out, "a -> dir/a\na/b -> dir/a/b\n`a/b/c' -> `dir/a/b/c'\n");
  EXPECT_EQ(read_file("dir/a/b/c"), "data");
  EXPECT_EQ(mode_of("dir/a"), 0751u);
  EXPECT_EQ(mode_of("dir/a/b"), 0705u);
}

TEST_F(dupo_parents, names_of_made_directories_reach_the_terminal_escaped) {
  // The name holds an escape character, a bell and the byte 0x9b, which a terminal could act on.
  // In the output they appear as \033, \a and \233, the last being 0x9b in octal, while the
  // directory on disk keeps the raw bytes.
  const std::string odd = "e\x1b]0;x\x07\x9b";
  make_dir(odd);
  write_file(odd + "/f", "odd");
  const run_result result = dupo({"-v", "--parents", odd + "/f", "dir"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string shown = "e\\033]0;x\\a\\233";
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            shown + " -> dir/" + shown);
  EXPECT_EQ(read_file("dir/" + odd + "/f"), "odd");
}

TEST_F(dupo_parents, spellings_and_trailing_slashes) {
  struct row {
    std::vector<std::string> args;
    std::string copied;  // a file that must exist afterwards
  };
  // Repeated and trailing slashes and single dots do not change where the copy lands: each
  // spelling ends at a/b/c below its own target, with the source modes on a and on b.
  const row rows[] = {
      {{"--path", "a/b/c", "d0"}, "d0/a/b/c"},
      {{"-P", "a/b/c", "d1"}, "d1/a/b/c"},
      {{"-R", "--parents", "a/b/", "d2"}, "d2/a/b/c"},
      {{"-R", "--parents", "a//b///", "d3"}, "d3/a/b/c"},
      {{"-R", "--parents", "a", "d4"}, "d4/a/b/c"},
      {{"-R", "--parents", "./a/./b", "d5"}, "d5/a/b/c"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.copied);
    make_dir(r.args.back());
    const run_result result = dupo(r.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(r.copied), "data");
    EXPECT_EQ(mode_of(r.args.back() + "/a"), 0751u);
    EXPECT_EQ(mode_of(r.args.back() + "/a/b"), 0705u);
  }
}

// A present directory of the path gets what the options keep of its
// source; only the one made is always given the source's mode.
TEST_F(dupo_parents, present_directories_of_the_path_get_the_kept_attributes) {
  const struct timespec source_times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("a").c_str(), source_times, 0), 0);
  const bool root = running_as_root();
  if (root) {
    ASSERT_EQ(::chown(path("a").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
  }
  struct row {
    const char* keep;  // the option, or "" for none
    bool kept;         // the source's mode, times and owner reach dir/a
  };
  const row rows[] = {{"", false}, {"-p", true}, {"-a", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.keep);
    const std::string target = std::string("t") + r.keep;
    make_dir(target + "/a", 0777);
    const struct stat before = status_of(target + "/a");
    std::vector<std::string> args = {"-v", "--parents", "a/b/c", target};
    if (*r.keep != '\0') args.insert(args.begin(), r.keep);
    const run_result result = dupo(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "a/b -> " + target + "/a/b\n`a/b/c' -> `" + target + "/a/b/c'\n");
    EXPECT_EQ(mode_of(target + "/a/b"), 0705u);
    const struct stat after = status_of(target + "/a");
    EXPECT_EQ(after.st_mode & 07777, r.kept ? 0751u : 0777u);
    if (!r.kept) {
      EXPECT_NE(after.st_mtim.tv_sec, source_times[1].tv_sec);
    } else {
      EXPECT_EQ(after.st_mtim.tv_sec, source_times[1].tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, source_times[1].tv_nsec);
      EXPECT_EQ(after.st_atim.tv_sec, source_times[0].tv_sec);
      EXPECT_EQ(after.st_atim.tv_nsec, source_times[0].tv_nsec);
    }
    if (root) {
      EXPECT_EQ(after.st_uid, r.kept ? unprivileged_uid() : before.st_uid);
      EXPECT_EQ(after.st_gid, r.kept ? unprivileged_gid() : before.st_gid);
    }
  }
}

TEST_F(dupo_parents, present_path_is_left_alone_even_with_kept_permissions) {
  make_dir("dir/a/b", 0777);
  ASSERT_EQ(::chmod(path("dir/a").c_str(), 0777), 0);
  const run_result result = dupo({"-v", "-p", "--parents", "a/b/c", "dir"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Nothing had to be made, so no line is printed for a directory, and both keep 0777 although -p
  // is given.
  EXPECT_EQ(result.out, "`a/b/c' -> `dir/a/b/c'\n");
  EXPECT_EQ(mode_of("dir/a"), 0777u);
  EXPECT_EQ(mode_of("dir/a/b"), 0777u);
}

TEST_F(dupo_parents, component_that_is_not_a_directory_stops_only_its_operand) {
  write_file("x", "other");
  struct row {
    std::string file;  // where the destination holds a regular file
    std::string message;
  };
  const row rows[] = {
      {"d0/a", "dupo: `d0/a' exists but is not a directory\n"},
      {"d1/a/b", "dupo: `d1/a/b' exists but is not a directory\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    // The first two characters are the target, d0 or d1. The next line makes what lies above the
    // obstacle, so it sits at the first component in one row and at the second in the other.
    const std::string target = r.file.substr(0, 2);
    make_dir(r.file.substr(0, r.file.rfind('/')));
    write_file(r.file, "in the way");
    const run_result result = dupo({"--parents", "a/b/c", "x", target});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, r.message);
    EXPECT_EQ(read_file(r.file), "in the way");
    // The operand after the failed one is still copied; the failure shows only in the message and
    // the exit status.
    EXPECT_EQ(read_file(target + "/x"), "other");
  }
}

TEST_F(dupo_parents, directory_that_cannot_be_made) {
  // Refused by the file system, for an unprivileged user.
  give_to_unprivileged(path("dir"));
  ASSERT_EQ(::chmod(path("dir").c_str(), 0555), 0);
  run_request unprivileged;
  unprivileged.unprivileged = true;
  run_result result = dupo({"--parents", "a/b/c", "dir"}, unprivileged);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: cannot make directory `dir/a': Permission denied\n");
  EXPECT_TRUE(entries("dir").empty());

  // Failing deeper down: the directory made before stays, at its creation
  // mode.
  make_dir("deep");
  run_request faulty;
  // The outer directory can be made and the inner one cannot, so the operand fails half way.
  faulty.library_faults = {"mkdirat:ENOSPC:path=" + path("deep/a/b")};
  result = dupo({"--parents", "a/b/c", path("deep")}, faulty);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dupo: cannot make directory " + quoted(path("deep/a/b")) + ": No space left on device\n");
  // The source mode would be 0751. Directories are made with 0700 and get their final modes only
  // after the copy, which was never reached here.
  EXPECT_EQ(mode_of("deep/a"), 0700u);
  EXPECT_EQ(entries("deep/a"), std::vector<std::string>{});
}

TEST_F(dupo_parents, an_operand_that_climbs_out_is_refused_and_the_others_go_on) {
  make_dir("dir/a");
  write_file("top", "top");
  const std::string refusal = " with --parents: a `..' component would leave the destination "
                              "directory\n";
  // Taken as a path, a/../top would come out inside the target again, and it is refused all the
  // same: the `..' component itself decides. The good operand stands between the two refused ones,
  // so it must survive an error before it and one after it.
  const run_result result = dupo({"--parents", "a/../top", "a/b/c", "../x/..", "dir/a"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dupo: cannot copy `a/../top'" + refusal + "dupo: cannot copy `../x/..'" + refusal);
  EXPECT_EQ(read_file("dir/a/a/b/c"), "data");
  EXPECT_EQ(entries("dir/a"), std::vector<std::string>{"a"});
  // Nothing may have landed beside the target either, which is where a climbing name would have
  // put it.
  EXPECT_EQ(entries("dir"), std::vector<std::string>{"a"});
}

TEST_F(dupo_parents, a_link_in_the_destination_path_is_not_followed) {
  // Whatever link policy the options ask for: they are about the sources.
  make_dir("elsewhere/b", 0755);
  // The link leads to a directory that already has a b, so following it would find the whole path
  // present and put the file outside the destination without any error.
  make_symlink(path("elsewhere"), "dir/a");
  for (const char* mode : {"-L", "-d", "-p"}) {
    SCOPED_TRACE(mode);
    const run_result result = dupo({mode, "--parents", "a/b/c", "dir"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dupo: `dir/a' is a symbolic link, not a directory\n");
    EXPECT_TRUE(entries("elsewhere/b").empty());
    EXPECT_EQ(mode_of("elsewhere/b"), 0755u);
  }
}

TEST_F(dupo_parents, failed_permissions_leave_the_creation_mode) {
  run_request request;
  // Only the inner directory is affected. The file has been copied by then, so its data stays, and
  // the failure costs only the modes.
  request.faults = {"chmod,fchmod,fchmodat:error=EIO"};
  request.fault_paths = {path("dir/a/b")};
  const run_result result = dupo({"--parents", "a/b/c", path("dir")}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dupo: preserving permissions for " + quoted(path("dir/a/b")) + ": Input/output error\n");
  EXPECT_EQ(read_file("dir/a/b/c"), "data");
  // Both still have the mode they were made with; the shallower one was
  // not reached.
  EXPECT_EQ(mode_of("dir/a/b"), 0700u);
  EXPECT_EQ(mode_of("dir/a"), 0700u);
}

TEST_F(dupo_parents, source_directory_that_cannot_be_examined_afterwards) {
  // An absolute operand is recreated below the target with its whole name,
  // and its source directories are examined under their absolute names.
  const std::string operand = path("a/b/c");
  run_request request;
  // Several names of the status call are listed, since which one is used depends on the library.
  // The path is the source directory itself, so the file inside it can still be examined and
  // copied.
  request.faults = {"newfstatat,stat,lstat,statx:error=EIO"};
  request.fault_paths = {path("a/b")};
  const run_result result = dupo({"--parents", operand, "dir"}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dupo: getting attributes of " + quoted(path("a/b")) + ": Input/output error\n");
  // The operand begins with a slash, so appending it to dir gives the recreated path without a
  // separator.
  EXPECT_EQ(read_file("dir" + operand), "data");
  EXPECT_EQ(mode_of("dir" + path("a/b")), 0700u);
  // The outer directory keeps its creation mode too: modes are given from the innermost outwards,
  // and the work stops at the first failure.
  EXPECT_EQ(mode_of("dir" + path("a")), 0700u);
}

TEST_F(dupo_parents, refused_ownership) {
  if (!running_as_root())
    GTEST_SKIP() << "needs root: only root is told of a refused ownership, and only root can "
                    "hand a destination to the unprivileged user";
  // Root is told about any refusal.
  run_request request;
  request.faults = {"chown,fchown,lchown,fchownat:error=EPERM"};
  request.fault_paths = {path("dir/a/b")};
  run_result result = dupo({"-p", "--parents", "a/b/c", path("dir")}, request);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dupo: preserving ownership for " + quoted(path("dir/a/b")) +
                            ": Operation not permitted\n");
  // Ownership is set before the mode, so after the refusal the directory stays closed to others at
  // 0700 and does not get the source's 0705.
  EXPECT_EQ(mode_of("dir/a/b"), 0700u);

  // Another user may not give the directories away, and is not told.
  make_dir("theirs");
  give_to_unprivileged(path("theirs"));
  run_request unprivileged;
  unprivileged.unprivileged = true;
  result = dupo({"-p", "--parents", "a/b/c", "theirs"}, unprivileged);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // A refused owner does not stop the rest for an ordinary user: the modes are still taken from
  // the source, and the directories belong to the user who ran the copy.
  EXPECT_EQ(mode_of("theirs/a"), 0751u);
  EXPECT_EQ(mode_of("theirs/a/b"), 0705u);
  struct stat status {};
  ASSERT_EQ(::stat(path("theirs/a/b").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, unprivileged_uid());
}

}  // namespace
