/* Limit reference: a minimal tree remover on openat calls: unlinkat for
   every entry, depth first, then the top directory.
   Usage: tree_remove DIRECTORY */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "descriptor_limit.h"

/* Returns 0, or 1 once something could not be removed. The stream takes over `fd`, so closedir
   closes it and callers must not. */
static int empty_dir(int fd) {
  DIR *d = fdopendir(fd);
  if (d == NULL) return perror("fdopendir"), 1;
  int failed = 0;
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    const char *name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    if (e->d_type == DT_DIR) {
      /* An entry that has become a symbolic link since readdir fails here instead of leading the
         walk out of the tree. */
      int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub < 0) return perror(name), 1;
      failed |= empty_dir(sub);
      if (unlinkat(fd, name, AT_REMOVEDIR) != 0) failed = 1, perror(name);
    } else if (unlinkat(fd, name, 0) != 0) {
      failed = 1, perror(name);
    }
  }
  closedir(d);
  return failed;
}

int main(int argc, char **argv) {
  /* Each level of empty_dir keeps its descriptor open while it works below, so this limit bounds
     the depth. */
  raise_descriptor_limit();
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return perror(argv[1]), 1;
  int failed = empty_dir(fd);
  if (rmdir(argv[1]) != 0) return perror(argv[1]), 1;
  return failed;
}
