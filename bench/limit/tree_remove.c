/* Limit reference: a minimal tree remover on openat calls: each directory
   opened from its parent's descriptor, read with getdents64 straight from
   that descriptor (a small buffer per level, kept with its position while
   the levels below are removed), unlinkat for every entry, depth first,
   then the top directory.
   Usage: tree_remove DIRECTORY */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "descriptor_limit.h"

struct record {
  ino64_t inode;
  off64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

static int empty_dir(int fd) {
  char buffer[4096] __attribute__((aligned(8)));
  int failed = 0;
  ssize_t got;
  while ((got = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const struct record *e = (const struct record *)(buffer + at);
      at += e->length;
      const char *name = e->name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (e->type == DT_DIR) {
        int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return perror(name), 1;
        failed |= empty_dir(sub);
        if (unlinkat(fd, name, AT_REMOVEDIR) != 0) failed = 1, perror(name);
      } else if (unlinkat(fd, name, 0) != 0) {
        failed = 1, perror(name);
      }
    }
  }
  if (got < 0) failed = 1, perror("getdents64");
  close(fd);
  return failed;
}

int main(int argc, char **argv) {
  raise_descriptor_limit();
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return perror(argv[1]), 1;
  int failed = empty_dir(fd);
  if (rmdir(argv[1]) != 0) return perror(argv[1]), 1;
  return failed;
}
