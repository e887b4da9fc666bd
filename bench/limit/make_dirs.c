/* Limit reference: creates each operand and its missing parents with
   mkdirat on the descriptor of the component before it.
   Usage: make_dirs PATH... */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) {
  int failed = 0;
  for (int i = 1; i < argc; i++) {
    char *path = argv[i];
    int dir = path[0] == '/' ? open("/", O_RDONLY | O_DIRECTORY) : AT_FDCWD;
    for (char *part = strtok(path, "/"); part != NULL; part = strtok(NULL, "/")) {
      if (mkdirat(dir, part, 0777) != 0 && errno != EEXIST) {
        perror(part);
        failed = 1;
        break;
      }
      int next = openat(dir, part, O_RDONLY | O_DIRECTORY);
      if (dir != AT_FDCWD) close(dir);
      dir = next;
      if (dir < 0) {
        perror(part);
        failed = 1;
        break;
      }
    }
    if (dir >= 0 && dir != AT_FDCWD) close(dir);
  }
  return failed;
}
