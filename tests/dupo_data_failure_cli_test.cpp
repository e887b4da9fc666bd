// A data copy that fails leaves no file that looks finished: a file the run
// made is removed and a backup put back; a present file written in place is
// named as partly overwritten and dated at the epoch, so that a later -u
// run copies it again. Short writes and moves still give a whole copy. The
// faults come from the injector, and a full disk from a small tmpfs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.hpp"
#include "tests/tmpfs_mount.hpp"

namespace {

namespace fs = std::filesystem;

// Several reads and writes long, and no block of it all zeros.
const std::string source_content = [] {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}();

class dupo_data_failure : public scratch_test {
 protected:
  run_result dupo(std::vector<std::string> args, std::vector<std::string> faults = {}) const {
    run_request request;
    request.library_faults = std::move(faults);
    return run("dupo", std::move(args), request);
  }

  // A source with a hole between two runs of data, where the scratch file
  // system keeps holes; false where it does not.
  bool make_holey(const std::string& name) {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written =
        ::pwrite(fd, source_content.data(), 10000, 0) == 10000 &&
        ::pwrite(fd, source_content.data(), 10000, 4 << 20) == 10000 && ::ftruncate(fd, 5 << 20) == 0;
    ::close(fd);
    return written && status_of(name).st_blocks * 512 < status_of(name).st_size;
  }
};

bool at_the_epoch(const struct stat& status) {
  return status.st_mtim.tv_sec == 0 && status.st_mtim.tv_nsec == 0;
}

// The file this run made is removed after the message; with -b the old file
// is put back under its name and no backup stays. Whichever call fails.
TEST_F(dupo_data_failure, a_file_the_run_made_is_removed_and_a_backup_put_back) {
  write_file("src", source_content);
  const bool holes = make_holey("holey");
  struct row {
    const char* what;
    const char* source;
    std::vector<std::string> faults;
    std::string cause;  // the message, after "dupo: "
  };
  const row rows[] = {
      {"no space", "src", {"write:ENOSPC:when=2"}, "writing `D': No space left on device"},
      {"an I/O error", "src", {"write:EIO:when=2"}, "writing `D': Input/output error"},
      {"a file too large", "src", {"write:EFBIG:when=2+"}, "writing `D': File too large"},
      {"no space at once", "src", {"write:ENOSPC:when=1"}, "writing `D': No space left on device"},
      {"a read error", "src", {"read:EIO:when=2"}, "reading `src': Input/output error"},
      {"the system's move, then the write", "src", {"sendfile:ENOSPC", "write:ENOSPC:when=1+"},
       "writing `D': No space left on device"},
      {"the last data closed", "src", {"close:EIO:path=" + path("D")},
       "closing `D': Input/output error"},
      {"a region of a source with holes", "holey", {"write:ENOSPC:when=2"},
       "writing `D': No space left on device"},
      {"the length after the regions", "holey", {"ftruncate:EIO:path=" + path("D")},
       "writing `D': Input/output error"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (std::string(r.source) == "holey" && !holes) continue;
    for (const bool backup : {false, true}) {
      SCOPED_TRACE(backup ? "with a backup" : "a new file");
      fs::remove(path("D"));
      if (backup) write_file("D", "old data\n");
      std::vector<std::string> args = {"-v", r.source, "D"};
      if (backup) args.insert(args.begin(), "-b");
      const run_result result = dupo(args, r.faults);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "dupo: " + r.cause + "\n");
      if (backup) {
        EXPECT_EQ(result.out, "`" + std::string(r.source) +
                                  "' -> `D' (backup: `D~')\n`D~' -> `D' (unbackup)\n");
        EXPECT_EQ(read_file("D"), "old data\n");
        EXPECT_FALSE(exists("D~"));
      } else {
        EXPECT_FALSE(exists("D")) << "a cut-off copy stays under its name";
      }
    }
  }
}

// A present file written in place cannot be put back: it is named, dated at
// the epoch to the nanosecond, and the next -u run copies it whole.
TEST_F(dupo_data_failure, a_file_overwritten_in_place_is_named_and_dated_at_the_epoch) {
  write_file("src", source_content);
  struct row {
    const char* what;
    std::vector<std::string> faults;
    std::string cause;
    const char* error;
    bool cut_off;  // the bytes written stop short
  };
  const row rows[] = {
      {"no space", {"write:ENOSPC:when=2"}, "writing `old'", "No space left on device", true},
      {"an I/O error", {"write:EIO:when=2+"}, "writing `old'", "Input/output error", true},
      {"a file too large", {"write:EFBIG:when=3"}, "writing `old'", "File too large", true},
      {"a read error", {"read:EIO:when=2"}, "reading `src'", "Input/output error", true},
      // Every byte was handed over, but the close says some may be lost.
      {"the last data closed", {"close:EIO:path=" + path("old")}, "closing `old'",
       "Input/output error", false},
  };
  for (const row& r : rows) {
    for (const char* update : {"-u", "-au"}) {
      // With -p the source's time is given before the last close.
      for (const char* keep : {"--no-preserve=all", "-p"}) {
        SCOPED_TRACE(std::string(r.what) + " under " + keep + ", then " + update);
        write_file("old", "old data\n");
        set_mtime("old", {2000000000, 0});  // later than the source: -u alone would skip it
        const run_result failed = dupo({keep, "src", "old"}, r.faults);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, "dupo: " + r.cause + ": " + r.error + "\ndupo: `old' was partly overwritten: " +
                                  r.error + "\n");
        if (r.cut_off) {
          EXPECT_NE(read_file("old"), source_content);
        }
        EXPECT_TRUE(at_the_epoch(status_of("old")))
            << status_of("old").st_mtim.tv_sec << "." << status_of("old").st_mtim.tv_nsec;
        const run_result again = dupo({update, "src", "old"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(read_file("old") == source_content);
      }
    }
  }
}

// A write or a move inside the system that takes fewer bytes than it was
// given is followed by another for the rest: the copy is whole.
TEST_F(dupo_data_failure, short_writes_and_moves_still_give_a_whole_copy) {
  write_file("src", source_content);
  const bool holes = make_holey("holey");
  struct row {
    std::vector<std::string> args;
    const char* fault;
  };
  const row rows[] = {
      {{"src", "D"}, "write:short:when=1"},
      {{"src", "D"}, "write:short:when=2+"},
      {{"src", "D"}, "sendfile:short:when=1"},
      {{"src", "D"}, "sendfile:short:when=1+"},
      {{"--sparse=always", "src", "D"}, "write:short:when=1+"},
      {{"holey", "D"}, "sendfile:short:when=1+"},
      {{"holey", "D"}, "write:short:when=1+"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.front() + " " + r.fault);
    if (r.args.front() == "holey" && !holes) continue;
    fs::remove(path("D"));
    const run_result result = dupo(r.args, {r.fault});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file("D") == read_file(r.args[r.args.size() - 2]));
  }
}

// A real full disk: a 2 MiB tmpfs, most of it taken. Nothing cut off or
// empty stays under its own name; after space is freed, -a -u copies what
// is missing and leaves what was whole alone.
TEST_F(dupo_data_failure, a_full_disk_leaves_nothing_that_looks_finished) {
  make_dir("disk");
  tmpfs_mount disk(path("disk"), "size=2m");
  if (!disk.error.empty()) GTEST_SKIP() << disk.error;
  write_file("disk/filler", std::string(1200 << 10, 'f'));
  write_file("big", std::string(3 << 20, 'b'));
  make_dir("tree/sub");
  for (const char* name : {"tree/a", "tree/b", "tree/sub/c", "tree/sub/d"})
    write_file(name, source_content.substr(0, 150000) + name);
  write_file("tree/large", std::string(900 << 10, 'L'));
  // A present copy of the large file, written in place by -a.
  make_dir("disk/tree");
  write_file("disk/tree/large", "old data\n");

  const run_result single = run("dupo", {"big", "disk/big"});
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(single.err, "dupo: writing `disk/big': No space left on device\n");
  EXPECT_FALSE(exists("disk/big"));

  const run_result tree = run("dupo", {"-a", "tree", "disk"});
  EXPECT_EQ(tree.status, 1);
  EXPECT_NE(tree.err.find("dupo: `disk/tree/large' was partly overwritten: No space left on device\n"),
            std::string::npos)
      << tree.err;
  EXPECT_TRUE(at_the_epoch(status_of("disk/tree/large")));
  // Every file under its name is whole, with its source's time.
  std::map<std::string, struct stat> whole;
  for (const char* name : {"tree/a", "tree/b", "tree/sub/c", "tree/sub/d"}) {
    SCOPED_TRACE(name);
    const std::string copy = std::string("disk/") + name;
    if (!exists(copy)) continue;
    EXPECT_TRUE(read_file(copy) == read_file(name));
    EXPECT_EQ(status_of(copy).st_mtim.tv_sec, status_of(name).st_mtim.tv_sec);
    EXPECT_EQ(status_of(copy).st_mtim.tv_nsec, status_of(name).st_mtim.tv_nsec);
    whole[copy] = status_of(copy);
  }
  EXPECT_FALSE(whole.empty()) << "nothing was copied whole";

  fs::remove(path("disk/filler"));
  const run_result update = run("dupo", {"-a", "-u", "tree", "disk"});
  EXPECT_EQ(update.status, 0) << update.err;
  for (const char* name : {"tree/a", "tree/b", "tree/sub/c", "tree/sub/d", "tree/large"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read_file(std::string("disk/") + name) == read_file(name));
  }
  // What was whole was not written again.
  for (const auto& [copy, before] : whole) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(status_of(copy).st_ino, before.st_ino);
    EXPECT_EQ(status_of(copy).st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(status_of(copy).st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  }
}

}  // namespace
