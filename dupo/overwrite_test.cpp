// Unit tests of the overwrite check: one table of source kind, destination
// kind and options against the verdict.
#include "dupo/overwrite.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/unique_fd.hpp"
#include "tests/test_helpers.hpp"

namespace {

// Each name made here stands for one kind of entry, so a row of the table picks its case by name
// alone. The base set-up has to run first, because the entries are made by relative name in the
// directory that is then current.
class overwrite_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    // Two separate inodes, so "f" onto "other" is the plain case of different files. With O_EXCL a
    // name that is already there fails the set-up instead of being reused.
    for (const char* name : {"f", "other"}) {
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    // The same inode as "f" under a second name: the identities are equal while the places differ,
    // which is what the backup and remove-first rows turn on.
    ASSERT_EQ(::link("f", "hard"), 0);
    ASSERT_EQ(::symlink("f", "link"), 0);
    // Two links with one target but an inode each, so link onto link can be told apart from a link
    // onto itself.
    ASSERT_EQ(::symlink("f", "link2"), 0);
    dir_.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_.valid());
    struct stat status {};
    ASSERT_EQ(::fstat(dir_.get(), &status), 0);
    dir_status_ = status;
  }

  // `name` as an operand, or as an entry of the scratch directory.
  place at(const char* name, bool below) const {
    // Both forms reach the same entry, since dir_ was opened on "."; only the route differs. The
    // place below an operand borrows the descriptor and also carries the directory's device and
    // inode.
    if (!below) {
      place operand{AT_FDCWD, name, name};
      operand.operand = true;
      return operand;
    }
    return place{dir_.get(), name, name, dir_status_.st_dev, dir_status_.st_ino};
  }

  // Held by the fixture so that the descriptor stays open for every place built from it during the
  // test.
  unique_fd dir_;
  struct stat dir_status_ {};
};

// The one option of a row that bears on the verdict.
enum class option { none, make_hard_links, simple_backups, remove_before_open };

const char* name_of(option with) {
  switch (with) {
    case option::none: return "no option";
    case option::make_hard_links: return "making hard links";
    case option::simple_backups: return "simple backups";
    case option::remove_before_open: return "removing before the open";
  }
  return "?";
}

// Source kind x destination kind x options: what a copy of one onto the
// other would do. Probes follow links only where `follow_links` is set; the
// destination below an operand is never followed.
TEST_F(overwrite_test, verdicts_by_kinds_and_options) {
  using v = overwrite_verdict;
  // Designated initializers must follow this order of declaration; a row leaves out the fields
  // whose defaults it wants.
  struct row {
    const char* source;
    const char* dest;
    option with = option::none;
    bool follow_links = false;
    bool below_an_operand = false;  // else both are operands
    overwrite_verdict expected = v::safe;
  };
  // For example, "f" onto "link" without following compares two different inodes at first, then
  // judge_targets follows the link back to "f" and the verdict is unsafe. With remove_before_open,
  // judge_entries answers safe before that, as only the link would be removed.
  const row rows[] = {
      {.source = "f", .dest = "other", .expected = v::safe},
      {.source = "f", .dest = "f", .expected = v::unsafe},
      {.source = "f", .dest = "f", .below_an_operand = true, .expected = v::unsafe},
      {.source = "f", .dest = "hard", .expected = v::unsafe},
      {.source = "f", .dest = "hard", .below_an_operand = true, .expected = v::unsafe},
      {.source = "f", .dest = "hard", .with = option::make_hard_links,
       .expected = v::nothing_to_do},
      {.source = "f", .dest = "hard", .with = option::simple_backups, .expected = v::safe},
      {.source = "f", .dest = "f", .with = option::simple_backups, .below_an_operand = true,
       .expected = v::unsafe},
      {.source = "f", .dest = "hard", .with = option::remove_before_open,
       .below_an_operand = true, .expected = v::safe},
      {.source = "link", .dest = "link2", .below_an_operand = true, .expected = v::safe},
      {.source = "link", .dest = "link", .below_an_operand = true, .expected = v::unsafe},
      {.source = "f", .dest = "link", .expected = v::unsafe},
      {.source = "f", .dest = "link", .with = option::remove_before_open,
       .below_an_operand = true, .expected = v::safe},
      {.source = "f", .dest = "link", .with = option::make_hard_links,
       .expected = v::nothing_to_do},
      {.source = "f", .dest = "link", .follow_links = true, .expected = v::unsafe},
      {.source = "f", .dest = "other", .follow_links = true, .expected = v::safe},
      {.source = "link", .dest = "other", .follow_links = true, .below_an_operand = true,
       .expected = v::safe},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.source) + " onto " + r.dest + ", " + name_of(r.with) +
                 (r.follow_links ? ", following links" : "") +
                 (r.below_an_operand ? ", below an operand" : ""));
    copy_settings settings;
    settings.make_hard_links = r.with == option::make_hard_links;
    settings.backup_type = r.with == option::simple_backups ? backup_simple : backup_none;
    settings.remove_before_open = r.with == option::remove_before_open;
    const place source = at(r.source, r.below_an_operand);
    const place dest = at(r.dest, r.below_an_operand);
    struct stat source_status {}, dest_status {};
    ASSERT_EQ(status_at(source, r.follow_links, &source_status), 0);
    // Following needs both conditions: in the last row the source "link" is probed as "f", while
    // "other" is probed without following.
    ASSERT_EQ(status_at(dest, r.follow_links && !r.below_an_operand, &dest_status), 0);
    // A mismatch is recorded and the remaining rows still run, whereas a failed probe above ends
    // the test.
    EXPECT_EQ(overwrite_is_safe(source, source_status, dest, dest_status, settings,
                                r.follow_links),
              r.expected);
  }
}

}  // namespace
