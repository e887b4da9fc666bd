/* Limit reference: copies a file with holes by its data regions alone, as
   SEEK_DATA and SEEK_HOLE find them, each moved with copy_file_range to the
   same offset, then sets the length (a last hole stays a hole).  Nothing is
   read to look for zeros.
   Usage: seek_data_copy SOURCE DEST */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat st;
  if (in < 0 || out < 0 || fstat(in, &st) != 0) return perror("open"), 1;
  off_t data = 0;
  while ((data = lseek(in, data, SEEK_DATA)) >= 0) {
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) return perror("lseek"), 1;
    off_t from = data, to = data;
    while (from < hole) {
      ssize_t n = copy_file_range(in, &from, out, &to, (size_t)(hole - from), 0);
      if (n <= 0) return perror("copy_file_range"), 1;
    }
    data = hole;
  }
  if (errno != ENXIO) return perror("lseek"), 1;
  if (ftruncate(out, st.st_size) != 0 || close(out) != 0) return perror("ftruncate"), 1;
  return 0;
}
