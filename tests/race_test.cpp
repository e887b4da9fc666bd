// Races on dupo's destinations: another process puts a file or a symbolic
// link at a destination name after dupo found the name free and before it
// creates its own entry there. The injector stages that at the exact call
// that creates the entry, so every run meets the race. dupo must refuse the
// name and write nothing outside the destination. (erado's races, trees
// changed while they are removed, are in erado_cli_test.cpp.)
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.hpp"

namespace {

namespace fs = std::filesystem;

class dupo_race : public scratch_test {
 protected:
  // Content of every regular file and target of every link under outside/.
  std::map<std::string, std::string> outside() const {
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(path("outside"))) {
      const std::string name = entry.path().lexically_relative(path("outside")).string();
      if (entry.is_symlink())
        seen[name] = "link " + fs::read_symlink(entry.path()).string();
      else if (entry.is_regular_file())
        seen[name] = read_file(entry.path().string());
      else
        seen[name] = "directory";
    }
    return seen;
  }
};

struct race_row {
  const char* what;
  std::vector<std::string> args;
  const char* call;     // the injector's name of the creating call
  const char* planted;  // destination name where the other process plants
  bool plant_link;      // a symbolic link into outside/, else a regular file
  const char* link_target;  // relative to outside/
  std::string err;
};

TEST_F(dupo_race, a_name_taken_between_the_probe_and_the_create_is_refused) {
  const race_row rows[] = {
      {"a file copy meets a link to an outside file", {"a", "dst"}, "openat", "dst", true, "victim",
       "dupo: cannot create regular file `dst': File exists\n"},
      {"a file copy meets a link to a free outside name", {"a", "dst"}, "openat", "dst", true,
       "new", "dupo: cannot create regular file `dst': File exists\n"},
      {"a file copy meets a file", {"a", "dst"}, "openat", "dst", false, "",
       "dupo: cannot create regular file `dst': File exists\n"},
      {"a tree copy meets a link inside the new tree", {"-R", "tree", "dst"}, "openat", "dst/f",
       true, "victim", "dupo: cannot create regular file `dst/f': File exists\n"},
      {"a directory meets a link to an outside directory", {"-R", "tree", "dst"}, "mkdirat",
       "dst", true, "dir", "dupo: cannot create directory `dst': File exists\n"},
      {"a link copy meets a link", {"-a", "tree", "dst"}, "symlinkat", "dst/to_f", true, "victim",
       "dupo: cannot create symbolic link `dst/to_f': File exists\n"},
      {"a hard link made with -l meets a link", {"-l", "a", "dst"}, "linkat", "dst", true,
       "victim", "dupo: cannot create link `dst': File exists\n"},
      {"a symbolic link made with -s meets a file", {"-s", "a", "dst"}, "symlinkat", "dst", false,
       "", "dupo: cannot create symbolic link `dst' to `a': File exists\n"},
  };
  long races = 0;
  for (const race_row& r : rows) {
    SCOPED_TRACE(r.what);
    write_file("a", "source");
    make_dir("tree");
    write_file("tree/f", "tree file");
    ASSERT_EQ(::symlink("f", path("tree/to_f").c_str()), 0) << std::strerror(errno);
    make_dir("outside/dir");
    write_file("outside/victim", "victim");
    write_file("outside/dir/inner", "inner");
    const auto outside_before = outside();

    run_request request;
    const std::string planted = path(r.planted);
    request.library_faults = {
        std::string(r.call) + ":" +
        (r.plant_link ? "plant_link=" + path(std::string("outside/") + r.link_target)
                      : std::string("plant_file")) +
        ":when=1:path=" + planted};
    const run_result result = run("dupo", r.args, request);
    ++races;
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(r.err), std::string::npos) << result.err;
    EXPECT_EQ(outside(), outside_before);
    EXPECT_EQ(read_file("a"), "source");
    // What the other process planted is left as it was.
    if (r.plant_link) {
      EXPECT_EQ(fs::read_symlink(planted).string(),
                path(std::string("outside/") + r.link_target));
    } else {
      EXPECT_EQ(read_file(planted), "planted\n");
    }
    for (const char* name : {"a", "tree", "outside", "dst"}) fs::remove_all(path(name));
  }
  RecordProperty("races", static_cast<int>(races));
  std::printf("%ld staged races refused\n", races);
}

// The same race for real: while dupo copies a tree of many files, another
// thread keeps planting links into outside/ at the names it is about to
// create. Whoever wins each name, nothing outside changes.
TEST_F(dupo_race, links_planted_while_a_tree_is_copied_never_lead_outside) {
  constexpr int runs = 40;
  constexpr int files = 60;
  constexpr long max_plants = 200000;
  make_dir("tree/sub");
  for (int i = 0; i < files; ++i) {
    write_file("tree/f" + std::to_string(i), "tree file");
    write_file("tree/sub/f" + std::to_string(i), "tree file");
  }
  make_dir("outside/dir");
  write_file("outside/victim", "victim");
  const auto outside_before = outside();
  const std::string victim = path("outside/victim");
  const std::string dir_target = path("outside/dir");
  // Planted links, by what the runs plant at: the subdirectory's name, its
  // files' names. A kind of run that never planted anything proved nothing.
  long planted[2] = {0, 0};
  int refused = 0;
  for (int run_number = 0; run_number < runs; ++run_number) {
    SCOPED_TRACE(run_number);
    std::atomic<bool> stop{false};
    // Even runs plant the subdirectory's name, odd runs the names of its
    // files (a planted subdirectory would lead the planter's own links
    // outside).
    const bool plant_directory = run_number % 2 == 0;
    long planted_now = 0;
    std::thread planter([&] {
      for (long i = 0; i < max_plants && !stop.load(); ++i) {
        const std::string name =
            plant_directory ? path("dst/sub") : path("dst/sub/f" + std::to_string(i % files));
        if (::symlink(plant_directory ? dir_target.c_str() : victim.c_str(), name.c_str()) == 0)
          ++planted_now;
      }
    });
    const run_result result = run("dupo", {"-R", "tree", "dst"});
    stop = true;
    planter.join();
    planted[plant_directory ? 0 : 1] += planted_now;
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.status == 0 || result.status == 1) << result.err;
    const bool was_refused = result.err.find("File exists") != std::string::npos;
    if (was_refused) ++refused;
    // Every planted name is one dupo creates later, so a link that got in
    // first is refused, never followed or replaced.
    if (planted_now > 0) {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(was_refused) << planted_now << " links planted, none refused:\n" << result.err;
    }
    EXPECT_EQ(outside(), outside_before) << result.err;
    fs::remove_all(path("dst"));
  }
  EXPECT_GT(planted[0], 0) << "no run planted the subdirectory's name";
  EXPECT_GT(planted[1], 0) << "no run planted a file's name";
  RecordProperty("runs", runs);
  RecordProperty("planted", static_cast<int>(planted[0] + planted[1]));
  std::printf("%d runs, %ld links planted (%ld at the subdirectory), %d runs refused a planted "
              "name\n",
              runs, planted[0] + planted[1], planted[0], refused);
}

}  // namespace
