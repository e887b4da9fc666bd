/* Limit reference: copies a sparse file by reading only its data regions
   (SEEK_DATA / SEEK_HOLE), turning all-zero 4096-byte blocks into holes.
   Usage: sparse_copy SOURCE DEST */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { block = 4096, chunk = 1 << 20 };
static const char zeros[block];

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  /* Page-aligned: the kernel copies into a buffer just past a page
     boundary at half the speed. */
  char *buffer = NULL;
  if (posix_memalign((void **)&buffer, 4096, chunk) != 0) return perror("memory"), 1;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (buffer == NULL || in < 0 || out < 0) return perror("open"), 1;
  off_t size = lseek(in, 0, SEEK_END);
  off_t data = 0;
  while ((data = lseek(in, data, SEEK_DATA)) >= 0) {
    off_t hole = lseek(in, data, SEEK_HOLE);
    for (off_t at = data; at < hole;) {
      size_t want = hole - at < chunk ? (size_t)(hole - at) : chunk;
      ssize_t n = pread(in, buffer, want, at);
      if (n <= 0) return perror("read"), 1;
      for (ssize_t b = 0; b < n; b += block) {
        size_t len = n - b < block ? (size_t)(n - b) : block;
        if (memcmp(buffer + b, zeros, len) != 0 &&
            pwrite(out, buffer + b, len, at + b) != (ssize_t)len)
          return perror("write"), 1;
      }
      at += n;
    }
    data = hole;
  }
  if (ftruncate(out, size) != 0 || close(out) != 0) return perror("ftruncate"), 1;
  return 0;
}
