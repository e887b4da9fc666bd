/* Runs one command and reports its wall time and peak resident memory, so
   that the numbers are the command's own and not those of the Python
   driver it was started from (a child's peak is at least that of the
   process it was forked from).  Standard output of the command goes to
   /dev/null; its standard error goes to the file MEASURE_STDERR names (a
   terminal, say) when that is set.  Usage: measure COMMAND [ARG]...
   Prints on standard error, last: "measured SECONDS PEAK_KIB EXIT_STATUS" */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    const char *err_to = getenv("MEASURE_STDERR");
    if (err_to != NULL) {
      int err = open(err_to, O_WRONLY | O_NOCTTY);
      if (err < 0) return perror(err_to), 127;
      dup2(err, 2);
      close(err);
    }
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return perror("wait4"), 2;
  clock_gettime(CLOCK_MONOTONIC, &end);
  double seconds = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  fprintf(stderr, "measured %.6f %ld %d\n", seconds, usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
