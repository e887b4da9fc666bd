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

class overwrite_test : public scratch_dir_test {
 protected:
  void SetUp() override {
    scratch_dir_test::SetUp();
    for (const char* name : {"f", "other"}) {
      const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    ASSERT_EQ(::link("f", "hard"), 0);
    ASSERT_EQ(::symlink("f", "link"), 0);
    ASSERT_EQ(::symlink("f", "link2"), 0);
    dir_.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_.valid());
    struct stat status {};
    ASSERT_EQ(::fstat(dir_.get(), &status), 0);
    dir_status_ = status;
  }

  // `name` as an operand, or as an entry of the scratch directory.
  place at(const char* name, bool below) const {
    if (!below) {
      place operand{AT_FDCWD, name, name};
      operand.operand = true;
      return operand;
    }
    return place{dir_.get(), name, name, dir_status_.st_dev, dir_status_.st_ino};
  }

  unique_fd dir_;
  struct stat dir_status_ {};
};

enum option { none, hard_links, backups, remove_first };

// Source kind x destination kind x options: what a copy of one onto the
// other would do. Probes follow links only where `follows` is set; the
// destination below an operand is never followed.
TEST_F(overwrite_test, verdicts_by_kinds_and_options) {
  using v = overwrite_verdict;
  struct row {
    const char* source;
    const char* dest;
    option with;
    bool follows;
    bool below;
    overwrite_verdict expected;
  };
  const row rows[] = {
      {"f", "other", none, false, false, v::safe},
      {"f", "f", none, false, false, v::unsafe},
      {"f", "f", none, false, true, v::unsafe},
      {"f", "hard", none, false, false, v::unsafe},
      {"f", "hard", none, false, true, v::unsafe},
      {"f", "hard", hard_links, false, false, v::nothing_to_do},
      {"f", "hard", backups, false, false, v::safe},
      {"f", "f", backups, false, true, v::unsafe},
      {"f", "hard", remove_first, false, true, v::safe},
      {"link", "link2", none, false, true, v::safe},
      {"link", "link", none, false, true, v::unsafe},
      {"f", "link", none, false, false, v::unsafe},
      {"f", "link", remove_first, false, true, v::safe},
      {"f", "link", hard_links, false, false, v::nothing_to_do},
      {"f", "link", none, true, false, v::unsafe},
      {"f", "other", none, true, false, v::safe},
      {"link", "other", none, true, true, v::safe},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.source) + " onto " + r.dest + " option " +
                 std::to_string(r.with) + (r.follows ? " following" : "") +
                 (r.below ? " below an operand" : ""));
    copy_settings settings;
    settings.make_hard_links = r.with == hard_links;
    settings.backup_type = r.with == backups ? backup_simple : backup_none;
    settings.remove_before_open = r.with == remove_first;
    const place source = at(r.source, r.below);
    const place dest = at(r.dest, r.below);
    struct stat source_status {}, dest_status {};
    ASSERT_EQ(status_at(source, r.follows, &source_status), 0);
    ASSERT_EQ(status_at(dest, r.follows && !r.below, &dest_status), 0);
    EXPECT_EQ(overwrite_is_safe(source, source_status, dest, dest_status, settings, r.follows),
              r.expected);
  }
}

}  // namespace
