/* Limit reference: a minimal tree copier on openat calls.  Directories are
   read with d_type, files copied with read/write through one 128 KiB buffer,
   symbolic links recreated; an empty file (a read of one byte finds
   nothing) is made with mknodat, which needs no descriptor of the copy.
   With -a it also keeps modes, owners, times, extended attributes (ACLs
   among them: flistxattr, then fgetxattr and fsetxattr for each name, on
   files and directories) and hard links (by a small open-addressed table of
   files with more than one link).  No messages beyond perror, no options
   beyond -a.
   Usage: tree_copy [-a] SOURCE DEST   (DEST must not exist) */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "descriptor_limit.h"

enum { buffer_size = 128 * 1024 };
static char buffer[buffer_size] __attribute__((aligned(4096)));
static int keep;

struct link_entry {
  dev_t dev;
  ino_t ino;
  int dir_fd;
  char *name;
};
static struct link_entry *links;
static size_t link_cap, link_used;

/* The destination (directory descriptor, name) of an earlier copy of this
   inode, or NULL after recording this one. */
static struct link_entry *seen(dev_t dev, ino_t ino, int dir_fd, const char *name) {
  if (link_used * 2 >= link_cap) {
    size_t cap = link_cap ? link_cap * 2 : 1024;
    struct link_entry *fresh = calloc(cap, sizeof *fresh);
    for (size_t i = 0; i < link_cap; i++)
      if (links[i].name) {
        size_t h = links[i].ino % cap;
        while (fresh[h].name) h = (h + 1) % cap;
        fresh[h] = links[i];
      }
    free(links);
    links = fresh;
    link_cap = cap;
  }
  size_t h = ino % link_cap;
  for (; links[h].name; h = (h + 1) % link_cap)
    if (links[h].ino == ino && links[h].dev == dev) return &links[h];
  links[h] = (struct link_entry){dev, ino, dup(dir_fd), strdup(name)};
  link_used++;
  return NULL;
}

/* Every extended attribute of `in` set on `out`; the names and values of a
   file fit in 64 KiB each, as on ext4 and tmpfs. */
static void copy_xattrs(int in, int out, const char *name) {
  static char names[65536], value[65536];
  ssize_t len = flistxattr(in, names, sizeof names);
  if (len < 0) {
    perror(name);
    return;
  }
  for (char *n = names; n < names + len; n += strlen(n) + 1) {
    ssize_t v = fgetxattr(in, n, value, sizeof value);
    if (v < 0 || fsetxattr(out, n, value, (size_t)v, 0) != 0) perror(name);
  }
}

static int copy_file(int sdir, int ddir, const char *name) {
  int in = openat(sdir, name, O_RDONLY | O_NOFOLLOW);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return perror(name), 1;
  if (keep && st.st_nlink > 1) {
    struct link_entry *e = seen(st.st_dev, st.st_ino, ddir, name);
    if (e) {
      close(in);
      return linkat(e->dir_fd, e->name, ddir, name, 0) != 0 ? (perror(name), 1) : 0;
    }
  }
  if (!keep && st.st_size == 0 && pread(in, buffer, 1, 0) == 0) {
    int made = mknodat(ddir, name, S_IFREG | (st.st_mode & 07777), 0);
    close(in);
    return made != 0 ? (perror(name), 1) : 0;
  }
  int out = openat(ddir, name, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777);
  if (out < 0) return perror(name), 1;
  ssize_t n;
  while ((n = read(in, buffer, buffer_size)) > 0)
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, (size_t)(n - done));
      if (w <= 0) return perror(name), 1;
      done += w;
    }
  if (keep) {
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    copy_xattrs(in, out, name);
    if (fchown(out, st.st_uid, st.st_gid) != 0 || futimens(out, t) != 0) perror(name);
  }
  close(in);
  return close(out) != 0 || n < 0;
}

static int copy_dir(int sdir, int ddir) {
  DIR *d = fdopendir(sdir);
  if (d == NULL) return perror("fdopendir"), 1;
  int failed = 0;
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    const char *name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (e->d_type == DT_DIR) {
      struct stat st;
      if (fstatat(sdir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          mkdirat(ddir, name, (st.st_mode & 07777) | 0700) != 0)
        return perror(name), 1;
      int s = openat(sdir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      int dd = openat(ddir, name, O_RDONLY | O_DIRECTORY);
      if (s < 0 || dd < 0) return perror(name), 1;
      /* copy_dir closes s with its DIR; the attributes are read first. */
      if (keep) copy_xattrs(s, dd, name);
      failed |= copy_dir(s, dd);
      if ((st.st_mode & 0700) != 0700) fchmod(dd, st.st_mode & 07777);
      if (keep) {
        struct timespec t[2] = {st.st_atim, st.st_mtim};
        if (fchown(dd, st.st_uid, st.st_gid) != 0 || futimens(dd, t) != 0) perror(name);
      }
      close(dd);
    } else if (e->d_type == DT_LNK) {
      char target[4096];
      ssize_t n = readlinkat(sdir, name, target, sizeof target - 1);
      if (n < 0) return perror(name), 1;
      target[n] = 0;
      if (symlinkat(target, ddir, name) != 0) return perror(name), 1;
      if (keep) {
        struct stat st;
        if (fstatat(sdir, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          fchownat(ddir, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
      }
    } else {
      failed |= copy_file(sdir, ddir, name);
    }
  }
  closedir(d);
  return failed;
}

int main(int argc, char **argv) {
  raise_descriptor_limit();
  int arg = 1;
  if (argc > 1 && strcmp(argv[1], "-a") == 0) keep = 1, arg = 2;
  if (argc - arg != 2) return 2;
  umask(0);
  struct stat st;
  if (stat(argv[arg], &st) != 0 || mkdir(argv[arg + 1], (st.st_mode & 07777) | 0700) != 0)
    return perror(argv[arg + 1]), 1;
  int s = open(argv[arg], O_RDONLY | O_DIRECTORY);
  int d = open(argv[arg + 1], O_RDONLY | O_DIRECTORY);
  if (s < 0 || d < 0) return perror("open"), 1;
  return copy_dir(s, d);
}
