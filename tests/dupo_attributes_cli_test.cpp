// dupo -a and -p keep what Linux keeps beyond owner, mode and times: every
// extended attribute the run can read and the POSIX ACLs, on a disk file
// system and on tmpfs, in an order that leaves the source's mode and keeps
// a capability; a plain copy keeps none of them.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/acl_value.hpp"
#include "tests/harness.hpp"

namespace {

// The value of attribute `name` of `path` (links not followed), or
// "<none>".
std::string attribute(const std::string& path, const char* name) {
  std::string value(65536, '\0');
  const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  return got < 0 ? "<none>" : value.substr(0, static_cast<std::size_t>(got));
}

bool give(const std::string& path, const char* name, const std::string& value) {
  return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// cap_net_raw, permitted and effective, in the form the kernel keeps a
// file's capabilities.
std::string net_raw_capability() {
  const std::uint32_t words[5] = {0x02000001, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

class dupo_attributes : public scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    write_file("probe", "");
    if (!give(path("probe"), "user.probe", "1"))
      GTEST_SKIP() << "the scratch file system keeps no user attributes: " << std::strerror(errno);
    if (!give(path("probe"), access_acl, shared_with(4242)))
      GTEST_SKIP() << "the scratch file system keeps no ACLs: " << std::strerror(errno);
  }

  // A tree under `top` whose entries carry attributes: a file with a user
  // attribute and an ACL; a directory with an access and a default ACL;
  // as root also trusted attributes, one on a link, and a program owned by
  // the unprivileged user with a capability (given after its owner, as a
  // change of owner drops it).
  void make_tree(const std::string& top) {
    make_dir(top + "/dir");
    write_file(top + "/file", "data", 0660);
    ASSERT_TRUE(give(path(top + "/file"), "user.note", "kept"));
    ASSERT_TRUE(give(path(top + "/file"), access_acl, shared_with(4242)));
    ASSERT_TRUE(give(path(top + "/dir"), access_acl, directory_shared_with(4243)));
    ASSERT_TRUE(give(path(top + "/dir"), default_acl, directory_shared_with(4244)));
    ASSERT_TRUE(give(path(top + "/dir"), "user.dir", "d"));
    make_symlink("file", top + "/link");
    if (!running_as_root()) return;
    ASSERT_TRUE(give(path(top + "/file"), "trusted.mark", "t"));
    ASSERT_TRUE(give(path(top + "/link"), "trusted.link", "on the link"));
    write_file(top + "/prog", "#!/bin/sh\n", 0755);
    ASSERT_EQ(::chown(path(top + "/prog").c_str(), unprivileged_uid(), unprivileged_gid()), 0);
    ASSERT_TRUE(give(path(top + "/prog"), "security.capability", net_raw_capability()));
  }

  // Every attribute that make_tree gave, as the copy under `copy` has it.
  void expect_attributes_of(const std::string& top, const std::string& copy) {
    std::vector<std::pair<std::string, const char*>> kept = {
        {"/file", "user.note"}, {"/file", access_acl}, {"/dir", access_acl},
        {"/dir", default_acl},  {"/dir", "user.dir"},
    };
    std::vector<std::string> moded = {"/file", "/dir"};
    if (running_as_root()) {
      kept.insert(kept.end(), {{"/file", "trusted.mark"},
                               {"/link", "trusted.link"},
                               {"/prog", "security.capability"}});
      moded.push_back("/prog");
    }
    for (const auto& [name, attr] : kept) {
      SCOPED_TRACE(name + " " + attr);
      EXPECT_EQ(attribute(path(copy + name), attr), attribute(path(top + name), attr));
    }
    for (const std::string& name : moded) {
      SCOPED_TRACE(name);
      EXPECT_EQ(mode_of(copy + name), mode_of(top + name));
    }
    // The link's own attribute was not given to what it leads to.
    EXPECT_EQ(attribute(path(copy + "/file"), "trusted.link"), "<none>");
  }
};

// -a and -p keep the same set, on the scratch disk and on a tmpfs.
TEST_F(dupo_attributes, archive_and_preserve_keep_every_attribute_and_acl) {
  struct where {
    const char* what;
    std::string top;
  };
  std::vector<where> places = {{"the scratch file system", "disk"}};
  make_dir("disk");
  make_dir("ram");
  const bool ram = running_as_root() &&
                   ::mount("tmpfs", path("ram").c_str(), "tmpfs", 0, "size=4m") == 0;
  if (ram) places.push_back({"tmpfs", "ram"});
  for (const where& w : places) {
    SCOPED_TRACE(w.what);
    make_tree(w.top + "/src");
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-a"}, {"-R", "-p", "-d"}}) {
      SCOPED_TRACE(options.front() + (options.size() > 1 ? " -p" : ""));
      const std::string copy = w.top + "/copy" + options.front();
      std::vector<std::string> args = options;
      args.insert(args.end(), {w.top + "/src", copy});
      const run_result result = run("dupo", args);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      expect_attributes_of(w.top + "/src", copy);
      if (running_as_root()) {
        EXPECT_EQ(status_of(copy + "/prog").st_uid, unprivileged_uid());
      }
    }
  }
  if (ram) ::umount2(path("ram").c_str(), MNT_DETACH);
  if (!ram) std::printf("the tmpfs rows need root\n");
}

// Without -p, a copy carries none of the source's attributes; what it has
// comes from the default ACL of the directory it lands in, as for any file
// made there.
TEST_F(dupo_attributes, a_plain_copy_keeps_none_and_takes_the_default_acl_where_it_lands) {
  make_dir("src");
  write_file("src/file", "data", 0640);
  ASSERT_TRUE(give(path("src/file"), "user.note", "not kept"));
  ASSERT_TRUE(give(path("src/file"), access_acl, shared_with(4242)));
  // An empty file, whose copy is made without being opened.
  write_file("src/empty", "", 0640);
  make_dir("shared");
  ASSERT_TRUE(give(path("shared"), default_acl, directory_shared_with(4245)));
  // What the system gives a file of that mode made in that directory.
  write_file("shared/reference", "", 0640);

  const run_result result = run("dupo", {"-R", "src", "shared"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(attribute(path("shared/src/file"), "user.note"), "<none>");
  EXPECT_EQ(attribute(path("shared/src/file"), access_acl),
            attribute(path("shared/reference"), access_acl));
  EXPECT_NE(attribute(path("shared/src/file"), access_acl), "<none>");
  EXPECT_EQ(mode_of("shared/src/file"), mode_of("shared/reference"));
  EXPECT_EQ(attribute(path("shared/src/empty"), access_acl),
            attribute(path("shared/reference"), access_acl));
  EXPECT_EQ(mode_of("shared/src/empty"), mode_of("shared/reference"));
  EXPECT_EQ(attribute(path("shared/src"), default_acl), attribute(path("shared"), default_acl));
}

// With -a, an ACL the copy would inherit where it lands, and the source
// lacks, goes: in the directory it lands in and in those it makes there.
TEST_F(dupo_attributes, an_archive_copy_takes_away_the_acls_it_would_inherit) {
  make_dir("src/sub");
  write_file("src/top", "top", 0640);
  write_file("src/sub/deep", "deep", 0640);
  make_dir("shared");
  ASSERT_TRUE(give(path("shared"), default_acl, directory_shared_with(4246)));
  const run_result result = run("dupo", {"-a", "src", "shared"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  for (const char* name : {"shared/src", "shared/src/top", "shared/src/sub", "shared/src/sub/deep"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(attribute(path(name), access_acl), "<none>");
    EXPECT_EQ(mode_of(name), mode_of(std::string(name).substr(7)));
  }
  for (const char* name : {"shared/src", "shared/src/sub"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(attribute(path(name), default_acl), "<none>");
  }
}

// An ordinary user keeps its own user attributes; the security attribute
// root gave its file is not its to give, and that is no failure.
TEST_F(dupo_attributes, an_ordinary_user_keeps_its_own_and_is_refused_security_quietly) {
  make_dir("src");
  write_file("src/file", "data", 0644);
  ASSERT_TRUE(give(path("src/file"), "user.note", "mine"));
  const bool security = running_as_root() && give(path("src/file"), "security.mark", "root's");
  give_to_unprivileged(path("src"));
  make_dir("dst", 0777);
  run_request request;
  request.unprivileged = true;
  const run_result result = run("dupo", {"-a", "src", "dst/copy"}, request);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(attribute(path("dst/copy/file"), "user.note"), "mine");
  if (security) {
    EXPECT_EQ(attribute(path("dst/copy/file"), "security.mark"), "<none>");
  }
}

// What the attribute calls report, and a list that changes between its
// size and its reading.
TEST_F(dupo_attributes, failures_are_reported_and_leave_the_data) {
  make_dir("src");
  write_file("src/a", "a data");
  write_file("src/b", "b data");
  for (const char* name : {"src/a", "src/b"}) ASSERT_TRUE(give(path(name), "user.x", "1"));
  struct row {
    const char* fault;
    int status;
    std::string err;
  };
  const row rows[] = {
      {"fsetxattr:EIO:when=1", 1,
       "dupo: preserving extended attributes for `copy/a': Input/output error\n"},
      // Said once for the file system, not once per file.
      {"fsetxattr:ENOTSUP", 1,
       "dupo: cannot keep extended attributes on the file system of `copy/a': Operation not "
       "supported\n"},
      {"flistxattr:ERANGE:when=1", 0, ""},
      {"fgetxattr:ERANGE:when=1", 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fault);
    run_request request;
    request.library_faults = {r.fault};
    const run_result result = run("dupo", {"-a", "src", "copy"}, request);
    EXPECT_EQ(result.status, r.status);
    // One message, for whichever file the listing gave first.
    std::string err = r.err;
    if (const auto at = err.find("copy/a"); at != std::string::npos && result.err.find("copy/b") != std::string::npos)
      err.replace(at, 6, "copy/b");
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(read_file("copy/a"), "a data");
    EXPECT_EQ(read_file("copy/b"), "b data");
    if (r.status == 0) {
      EXPECT_EQ(attribute(path("copy/a"), "user.x"), "1");
    }
    remove_tree(path("copy"));
  }
}

}  // namespace
