/* A tiny program the harness's own tests run: each command reports one
   thing about the process it runs in, so the tests need no system
   utilities.  Failures print "CALL: error text" and exit 1. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Returns 1 so that a caller can end with `return fail(...)` and main hands that on as the exit
   status. It reads errno, so nothing that might change errno may run between the failed call and
   this one. */
static int fail(const char *call) {
  printf("%s: %s\n", call, strerror(errno));
  return 1;
}

static int show_env(int argc, char **argv) {
  /* Names start at 2, after the program's name and the command itself. */
  for (int i = 2; i < argc; i++) {
    const char *value = getenv(argv[i]);
    if (value)
      printf("%s=%s\n", argv[i], value);
    else
      printf("%s unset\n", argv[i]);
  }
  return 0;
}

static int show_ids(void) {
  /* With a size of 0, getgroups stores nothing and returns how many supplementary groups there
     are. */
  printf("uid=%ld euid=%ld gid=%ld egid=%ld groups=%d\n", (long)getuid(), (long)geteuid(),
         (long)getgid(), (long)getegid(), getgroups(0, NULL));
  return 0;
}

static int show_umask(void) {
  /* The mask can only be read by setting a new one. It stays 0 afterwards, which does no harm
     because the process exits next. */
  mode_t mask = umask(0);
  printf("%03o\n", (unsigned)mask);
  return 0;
}

static int show_cwd(void) {
  char name[4096];
  if (!getcwd(name, sizeof name)) return fail("getcwd");
  printf("%s\n", name);
  return 0;
}

static int show_argv(int argc, char **argv) {
  /* Starts at 0, so the program's name and the command are shown too. The brackets keep empty
     arguments and embedded spaces visible: "a b" and "" give [a b][]. */
  for (int i = 0; i < argc; i++) printf("[%s]", argv[i]);
  printf("\n");
  return 0;
}

/* Copies standard input to standard output. */
static int copy_input(void) {
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) fwrite(buffer, 1, n, stdout);
  /* fread returns 0 both at end of file and on an error, so ferror has to tell them apart. */
  return ferror(stdin) ? fail("read") : 0;
}

/* Reports whether standard input is a terminal, then reads lines until end
   of file and shows each one. */
static int read_terminal(void) {
  /* /dev/tty opens only if the process has a controlling terminal, which is a separate question
     from whether standard input is one. */
  int controlling = open("/dev/tty", O_RDWR);
  printf("tty=%d controlling=%d\n", isatty(0), controlling >= 0);
  if (controlling >= 0) close(controlling);
  char line[256];
  while (fgets(line, sizeof line, stdin)) printf("line=%s", line);
  /* fgets also stops on a read error, and then this prints eof=0. */
  printf("eof=%d\n", feof(stdin));
  return 0;
}

static int open_file(const char *name) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return fail("open");
  close(fd);
  printf("opened\n");
  return 0;
}

static int make_directory(const char *name) {
  if (mkdir(name, 0777) != 0) return fail("mkdir");
  printf("made\n");
  return 0;
}

static int stat_file(const char *name) {
  struct stat st;
  if (stat(name, &st) != 0) return fail("stat");
  /* Overwrites what stat filled in, so for a symbolic link the size printed is that of the link,
     not of its target. */
  if (lstat(name, &st) != 0) return fail("lstat");
  printf("size=%lld\n", (long long)st.st_size);
  return 0;
}

static int show_name_max(const char *name) {
  /* pathconf returns -1 without touching errno when there is no limit, so clearing it first keeps
     a stale error out of the message. */
  errno = 0;
  long limit = pathconf(name, _PC_NAME_MAX);
  if (limit < 0) return fail("pathconf");
  printf("name_max=%ld\n", limit);
  return 0;
}

/* Lists a directory's entries, counting them. */
static int list_directory(const char *name) {
  DIR *stream = opendir(name);
  if (!stream) return fail("opendir");
  int count = 0;
  struct dirent *entry;
  errno = 0;
  while ((entry = readdir(stream)) != NULL) {
    count++;
    /* readdir returns NULL both at the end and on failure, and only errno differs. It is cleared
       before each call so that a nonzero value after the loop means failure. The count includes
       "." and ".." where the directory reports them. */
    errno = 0;
  }
  /* Saved at once, since printf and closedir may both change errno before fail reads it. */
  int read_errno = errno;
  printf("entries=%d\n", count);
  if (read_errno != 0) {
    errno = read_errno;
    closedir(stream);
    return fail("readdir");
  }
  if (closedir(stream) != 0) return fail("closedir");
  return 0;
}

/* Where blocks escape to, so that the compiler keeps the allocations. */
static void *volatile kept;

static int allocate(const char *size) {
  size_t bytes = (size_t)strtoul(size, NULL, 10);
  void *block = malloc(bytes);
  if (!block) return fail("malloc");
  kept = block;
  void *bigger = realloc(block, bytes * 2);
  if (!bigger) {
    /* A failed realloc leaves the old block allocated, so it is still ours to free. */
    free(block);
    return fail("realloc");
  }
  kept = bigger;
  free(bigger);
  void *zeroed = calloc(bytes, 1);
  if (!zeroed) return fail("calloc");
  kept = zeroed;
  free(zeroed);
  printf("allocated\n");
  return 0;
}

/* Writes through every listed call on `name`, to show which fail. */
static int write_file(const char *name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return fail("open");
  if (write(fd, "data\n", 5) != 5) return fail("write");
  if (fsync(fd) != 0) return fail("fsync");
  /* Checked because some file systems report a write error only at close. */
  if (close(fd) != 0) return fail("close");
  printf("written\n");
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const char *command = argv[1];
  /* Without an operand, commands such as list, stat and namemax work on the current directory. */
  const char *operand = argc > 2 ? argv[2] : ".";
  if (strcmp(command, "env") == 0) return show_env(argc, argv);
  if (strcmp(command, "ids") == 0) return show_ids();
  if (strcmp(command, "umask") == 0) return show_umask();
  if (strcmp(command, "cwd") == 0) return show_cwd();
  if (strcmp(command, "argv") == 0) return show_argv(argc, argv);
  if (strcmp(command, "cat") == 0) return copy_input();
  if (strcmp(command, "tty") == 0) return read_terminal();
  if (strcmp(command, "open") == 0) return open_file(operand);
  if (strcmp(command, "makedir") == 0) return make_directory(operand);
  if (strcmp(command, "stat") == 0) return stat_file(operand);
  if (strcmp(command, "namemax") == 0) return show_name_max(operand);
  if (strcmp(command, "list") == 0) return list_directory(operand);
  if (strcmp(command, "alloc") == 0) return allocate(operand);
  if (strcmp(command, "write") == 0) return write_file(operand);
  if (strcmp(command, "say") == 0) {
    fputs(operand, stdout);
    fputs(operand, stderr);
    /* Flushed here so that a failed write to standard output shows in the exit status. The message
       goes to standard error because standard output is what failed. */
    if (fflush(stdout) != 0) {
      fprintf(stderr, "write: %s\n", strerror(errno));
      return 1;
    }
    return 0;
  }
  /* The parent sees only the low 8 bits, so 256 arrives as 0. */
  if (strcmp(command, "exit") == 0) return atoi(operand);
  return 2;
}
