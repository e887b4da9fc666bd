#include "tests/harness.hpp"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class harness : public scratch_test {
 protected:
  run_result probe(std::vector<std::string> args, run_request request = {}) const {
    return run(CORVALE_PROBE, std::move(args), std::move(request));
  }
};

TEST_F(harness, environment_is_clean_and_extendable) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  ::setenv("VERSION_CONTROL", "numbered", 1);
  ::setenv("SIMPLE_BACKUP_SUFFIX", ".bak", 1);
  run_request request;
  request.env = {{"VERSION_CONTROL", "simple"}, {"LC_ALL", "POSIX"}};
  auto r = probe({"env", "PATH", "LC_ALL", "POSIXLY_CORRECT", "VERSION_CONTROL",
                  "SIMPLE_BACKUP_SUFFIX", "ASAN_OPTIONS"},
                 request);
  ::unsetenv("POSIXLY_CORRECT");
  ::unsetenv("VERSION_CONTROL");
  ::unsetenv("SIMPLE_BACKUP_SUFFIX");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "PATH=/usr/bin:/bin\n"
            "LC_ALL=POSIX\n"
            "POSIXLY_CORRECT unset\n"
            "VERSION_CONTROL=simple\n"
            "SIMPLE_BACKUP_SUFFIX unset\n"
            "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0\n");
}

TEST_F(harness, status_streams_umask_cwd_and_argv0) {
  EXPECT_EQ(probe({"exit", "3"}).status, 3);

  auto said = probe({"say", "both"});
  EXPECT_EQ(said.out, "both");
  EXPECT_EQ(said.err, "both");

  run_request masked;
  masked.umask = 027;
  EXPECT_EQ(probe({"umask"}, masked).out, "027\n");

  make_dir("sub");
  run_request elsewhere;
  elsewhere.cwd = path("sub");
  EXPECT_EQ(probe({"cwd"}, elsewhere).out, path("sub") + "\n");
  EXPECT_EQ(probe({"cwd"}).out, dir + "\n");

  run_request renamed;
  renamed.argv0 = "C:\\BIN\\PROBE.EXE";
  EXPECT_EQ(probe({"argv", "a\\b"}, renamed).out, "[C:\\BIN\\PROBE.EXE][argv][a\\b]\n");
}

TEST_F(harness, standard_input_is_delivered_in_full) {
  // Larger than a pipe's buffer, so writing and reading must overlap.
  std::string big(1 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  run_request request;
  request.input = big;
  auto r = probe({"cat"}, request);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == big) << "got " << r.out.size() << " bytes";

  // A program that never reads its input must not stall the run.
  request.input = big;
  EXPECT_EQ(probe({"exit", "0"}, request).status, 0);
}

TEST_F(harness, standard_output_goes_to_a_file_or_device) {
  run_request request;
  request.stdout_file = path("out.txt");
  auto r = probe({"say", "hello"}, request);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "hello");
  EXPECT_EQ(read_file("out.txt"), "hello");

  request.stdout_file = "/dev/full";
  auto full = probe({"say", "x"}, request);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "xwrite: No space left on device\n");
}

TEST_F(harness, unprivileged_runs_drop_root) {
  run_request request;
  request.unprivileged = true;
  auto r = probe({"ids"}, request);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string uid = std::to_string(unprivileged_uid());
  std::string gid = std::to_string(unprivileged_gid());
  EXPECT_EQ(r.out, "uid=" + uid + " euid=" + uid + " gid=" + gid + " egid=" + gid +
                       (running_as_root() ? " groups=0\n" : r.out.substr(r.out.find(" groups="))));
  if (running_as_root()) {
    EXPECT_NE(unprivileged_uid(), 0u);
  }

  // A fixture made by root can be handed over; one that is not stays shut.
  make_dir("mine/inner", 0700);
  make_dir("theirs", 0700);
  write_file("mine/inner/f", "x", 0600);
  give_to_unprivileged(path("mine"));
  EXPECT_EQ(probe({"open", "mine/inner/f"}, request).out, "opened\n");
  if (running_as_root()) {
    write_file("theirs/f", "x", 0600);
    EXPECT_EQ(probe({"open", "theirs/f"}, request).out, "open: Permission denied\n");
  }
}

TEST_F(harness, scratch_helpers_and_teardown_of_shut_trees) {
  write_file("f", "content", 0640);
  EXPECT_EQ(read_file("f"), "content");
  EXPECT_EQ(mode_of("f"), 0640u);
  make_dir("a/b/c", 0500);
  EXPECT_EQ(mode_of("a/b/c"), 0500u);
  EXPECT_TRUE(exists("a/b"));
  EXPECT_FALSE(exists("missing"));
  ASSERT_EQ(::symlink("missing", path("dangling").c_str()), 0);
  EXPECT_TRUE(exists("dangling"));
  EXPECT_EQ(path(""), dir);
  EXPECT_EQ(mode_of(""), 0755u);
  // Unreadable, unsearchable directories must not defeat the removal.
  ASSERT_EQ(::chmod(path("a").c_str(), 0), 0);
}

}  // namespace
