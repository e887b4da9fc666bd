// Unit tests of saving and returning to the working directory.
#include "support/saved_dir.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/test_helpers.hpp"

namespace {

using saved_dir_fixture = scratch_dir_test;

int open_descriptor_count() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
  }
  return count;
}

TEST_F(saved_dir_fixture, returns_after_any_number_of_changes) {
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("a/b", 0755), 0);
  saved_dir here;
  ASSERT_EQ(save_working_dir(here), 0);
  EXPECT_NE(here.descriptor, -1);

  for (const char* elsewhere : {"a", "b", "/"}) ASSERT_EQ(chdir(elsewhere), 0);
  EXPECT_EQ(return_to_saved_dir(here), 0);
  EXPECT_EQ(current_directory(), dir);

  // The record is unchanged and can be used again.
  ASSERT_EQ(chdir("a/b"), 0);
  EXPECT_EQ(return_to_saved_dir(here), 0);
  EXPECT_EQ(current_directory(), dir);

  // Returning does not depend on the name: the directory may be renamed.
  ASSERT_EQ(chdir("a"), 0);
  saved_dir inner;
  ASSERT_EQ(save_working_dir(inner), 0);
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(rename("a", "renamed"), 0);
  EXPECT_EQ(return_to_saved_dir(inner), 0);
  EXPECT_EQ(current_directory(), dir + "/renamed");
  release_saved_dir(inner);
  EXPECT_EQ(inner.descriptor, -1);
  EXPECT_EQ(return_to_saved_dir(here), 0);
}

TEST_F(saved_dir_fixture, descriptors_do_not_accumulate) {
  const int before = open_descriptor_count();
  for (int i = 0; i < 200; ++i) {
    saved_dir released;
    ASSERT_EQ(save_working_dir(released), 0);
    release_saved_dir(released);
    saved_dir destroyed;  // closed by going out of scope
    ASSERT_EQ(save_working_dir(destroyed), 0);
    ASSERT_EQ(save_working_dir(destroyed), 0);  // a second save gives up the first
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(saved_dir_fixture, failures_are_reported) {
  // As root every permission check passes, so the child runs as nobody.
  ASSERT_EQ(mkdir("unreadable", 0311), 0);
  ASSERT_EQ(mkdir("mine", 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown("mine", unprivileged_uid(), unprivileged_gid()), 0);
  }

  child_result child = run_in_child([] {
    if (geteuid() == 0 && (setgid(unprivileged_gid()) != 0 || setuid(unprivileged_uid()) != 0)) _exit(2);

    // Cannot open a directory without read permission.
    saved_dir refused;
    if (chdir("unreadable") != 0) _exit(3);
    std::printf("save:%d,%d ", save_working_dir(refused), refused.descriptor);
    if (chdir("../mine") != 0) _exit(4);

    // Cannot return into a directory that lost its search permission.
    saved_dir lost;
    const int saved = save_working_dir(lost);
    if (chmod(".", 0600) != 0 || chdir("/") != 0) _exit(5);
    std::printf("return:%d,%d", saved, return_to_saved_dir(lost));
  });
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.out, "save:-1,-1 return:0,-1");
  EXPECT_EQ(child.err,
            "t: cannot open current directory: Permission denied\n"
            "t: cannot return to saved working directory: Permission denied\n");
}

}  // namespace
