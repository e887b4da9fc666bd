// Unit tests of backup names chosen for files: numbers found in the
// directory, simple and numbered names by kind.
#include "dupo/backup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "dupo/backup_numbers.hpp"
#include "tests/scratch.hpp"

namespace {

// A fresh scratch directory to scan; the process works inside it. Each
// name is asked for as by a run of its own, which reads the directory anew.
class backup_name_test : public scratch_dir_test {
 protected:
  static void touch(const std::string& name) { std::ofstream(name).put('x'); }
  static std::string name_of(const char* file, backup_type kind, const char* suffix = "~") {
    backup_numbering numbering;
    return make_backup_name(file, kind, suffix, numbering);
  }
};

// The next number is one above the highest among the directory's entries.
TEST_F(backup_name_test, highest_number_among_the_entries) {
  for (const char* name : {"foo", "foo.~9~", "foo.~10~", "FOO.~3~", "foo~", "bar.~40~", "fo"}) {
    touch(name);
  }
  EXPECT_EQ(name_of("foo", backup_numbered), "foo.~11~");
  EXPECT_EQ(name_of("bar", backup_numbered), "bar.~41~");
  EXPECT_EQ(name_of("baz", backup_numbered), "baz.~1~");
  EXPECT_EQ(name_of("missing/foo", backup_numbered), "missing/foo.~1~");
}

TEST_F(backup_name_test, short_forms_shorter_than_the_name_are_not_counted) {
  touch("readme.t2~");
  touch("read100~");
  EXPECT_EQ(name_of("readme.txt", backup_numbered), "readme.txt.~3~");
}

TEST_F(backup_name_test, make_backup_name_by_kind) {
  std::filesystem::create_directory("numbered");
  std::filesystem::create_directory("plain");
  for (const char* name : {"numbered/foo", "numbered/foo.~9~", "numbered/foo.~10~", "plain/foo",
                           "foo", "foo.~2~"}) {
    touch(name);
  }
  struct row {
    const char* file;
    backup_type kind;
    const char* suffix;
    const char* expected;
  };
  const row rows[] = {
      {"numbered/foo", backup_numbered, "~", "numbered/foo.~11~"},
      {"numbered/foo", backup_existing, "~", "numbered/foo.~11~"},
      {"numbered/foo", backup_simple, "~", "numbered/foo~"},
      {"plain/foo", backup_existing, "~", "plain/foo~"},
      {"plain/foo", backup_existing, ".orig", "plain/foo.orig"},
      {"plain/foo", backup_numbered, "~", "plain/foo.~1~"},
      // Without a directory part the working directory is scanned.
      {"foo", backup_existing, "~", "foo.~3~"},
      // A directory that cannot be read holds no numbered backups.
      {"missing/foo", backup_numbered, "~", "missing/foo.~1~"},
      {"missing/foo", backup_existing, "~", "missing/foo~"},
      {"plain/foo", backup_simple, "", "plain/foo"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " kind " + std::to_string(r.kind) + " " + r.suffix);
    EXPECT_EQ(name_of(r.file, r.kind, r.suffix), r.expected);
  }
}

}  // namespace
