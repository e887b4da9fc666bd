/* Limit reference: copies one file with read and write through a 1 MiB
   buffer.  Usage: rw_copy SOURCE DEST */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  enum { size = 1 << 20 };
  /* Page-aligned: the kernel copies into a buffer just past a page
     boundary at half the speed. */
  char *buffer = NULL;
  if (posix_memalign((void **)&buffer, 4096, size) != 0) return perror("memory"), 1;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (buffer == NULL || in < 0 || out < 0) return perror("open"), 1;
  ssize_t n;
  while ((n = read(in, buffer, size)) > 0)
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, (size_t)(n - done));
      if (w <= 0) return perror("write"), 1;
      done += w;
    }
  if (n < 0 || close(out) != 0) return perror("read"), 1;
  return 0;
}
