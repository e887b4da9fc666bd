/* Limit reference: copies one file with copy_file_range in the kernel.
   Usage: cfr_copy SOURCE DEST */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return perror("open"), 1;
  ssize_t n;
  while ((n = copy_file_range(in, NULL, out, NULL, 1 << 30, 0)) > 0) {
  }
  if (n < 0 || close(out) != 0) return perror("copy_file_range"), 1;
  return 0;
}
