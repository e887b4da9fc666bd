/* Test-only fault injector, preloaded into a program under test.

   It makes chosen C-library calls fail, for what the system-call injector
   cannot express: a pathconf that reports another limit, directory streams
   that fail part-way, allocation that runs out.  It depends on nothing but
   the C library and the dynamic linker.

   Configuration: the environment variable CORVALE_FAULTS, a ';'-separated
   list of entries

       CALL:ERRNO[:when=N[+]][:path=PATH]
       pathconf:value=LIMIT[:when=N[+]][:path=PATH]   (also fpathconf)

   CALL is one of the names in the table of wrappers below (for example
   "open", "mkdir", "readdir", "malloc").  ERRNO is a name such as EACCES or
   a number.  when=N fails only the N-th matching call, when=N+ the N-th
   and every later one; without it every matching call fails.  path=PATH
   (always the last field, and may contain ':') limits the entry to calls
   that name PATH: a relative PATH is compared with the name as the call
   was given it, an absolute PATH with the absolute name the call reaches
   (the working directory or the directory descriptor in front, "." and
   repeated slashes dropped, ".." kept).  Descriptor and stream calls
   (read, write, close, fstat, fsync, readdir, closedir, ...) match by the
   name the descriptor was opened under.  Each entry counts its own matches.
   A malformed entry ends the program with status 125 and a message.

   Planting, to stage a race at an exact point:

       CALL:plant_link=TARGET[:when=N[+]][:path=PATH]
       CALL:plant_file[:when=N[+]][:path=PATH]

   make the call succeed or fail on its own, but first put a symbolic link
   to TARGET (which may not contain ':'), or a regular file holding
   "planted\n", at the name the call is given, as another process could
   between the program's check and its call.  Only calls that take a name.

       CALL:swap=OTHER[:when=N[+]][:path=PATH]

   likewise makes the call as usual, but first exchanges the entry the call
   names with OTHER (renameat2 with RENAME_EXCHANGE; a relative OTHER is
   taken from the call's directory descriptor, and may not contain ':'), as
   an attacker exchanging names between the program's probe and its open
   would.  Once each time it is due: pair it with when=N.

       CALL:vanish[:when=N[+]][:path=PATH]

   removes the entry the call names (a file, or an empty directory) just
   before the call, as another process removing it would.

   Partial transfers, as a full pipe, a signal or a file system may give:

       CALL:short[:when=N[+]][:path=PATH]

   for write, sendfile and copy_file_range: the call moves about half of
   what it was asked to, and at least one byte.  For sendfile and
   copy_file_range that is half of what the source still holds from its
   offset on, so that the call really ends short of the source's end; a
   call that could move one byte at most moves it.

   Slowing, to catch the program in the middle of a call:

       CALL:delay=MS[:when=N[+]][:path=PATH]

   waits MS milliseconds (less when a signal arrives) before the call is
   made as usual.

   sendfile and copy_file_range match by their destination descriptor.
   Data they would move is what the program could read and write itself:
   while any read entry with an ERRNO may match their source or any write
   entry with an ERRNO or short its destination, and while calls are
   counted, they fail with EINVAL before reaching the system, so that the
   program reads and writes and those entries and counts see the same calls
   as without it.

   Counting: when CORVALE_FAULT_COUNTS names a file, the injector writes
   "CALL COUNT" lines to it at exit, one per call name that was reached,
   counting from the same point as the entries do.  A fault sweep uses such
   a run to learn how many calls there are to fail.

   What cannot be reached: calls the C library makes internally (stdio's
   own reads and writes, the open inside fopen, the allocation inside
   opendir) bypass the wrappers.  Under AddressSanitizer, operator new
   does not call malloc, so allocation faults reach only direct malloc,
   calloc and realloc calls. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

enum { max_entries = 16, max_name = 4096 };

struct fault_entry {
  char call[32];
  int errnum;         /* errno to fail with, or 0 for a value entry */
  long value;         /* what a value entry returns */
  bool has_value;
  long delay_ms;      /* a delay entry: wait, then make the call */
  int plant;          /* plant_none, plant_link, plant_file, plant_swap or plant_vanish */
  bool short_io;      /* a short entry: the call moves part of what it is asked */
  char target[max_name];
  long when;          /* 0: every matching call */
  bool onwards;       /* when=N+ */
  char path[max_name];
  long seen;          /* matching calls so far */
};

enum { plant_none, plant_link, plant_file, plant_swap, plant_vanish };

static struct fault_entry entries[max_entries];
static int entry_count;
static bool loaded;

enum { max_counted = 64 };

struct call_count {
  const char *call; /* one of the wrappers' literal names */
  long count;
};

static char count_file[max_name];
static struct call_count counts[max_counted];
static int counted_calls;

/* --- messages without the C library's stdio or allocation --------------- */

static void say(const char *text) {
  ssize_t ignored = syscall(SYS_write, 2, text, strlen(text));
  (void)ignored;
}

static _Noreturn void bad_entry(const char *entry, const char *why) {
  say("corvale_inject: bad CORVALE_FAULTS entry `");
  say(entry);
  say("': ");
  say(why);
  say("\n");
  _exit(125);
}

/* The name an action field carries, `length` bytes at `text`, kept as the
   entry's target. */
static void take_target(struct fault_entry *entry, const char *text, size_t length,
                        const char *shown, const char *too_long) {
  if (length >= sizeof entry->target) bad_entry(shown, too_long);
  memcpy(entry->target, text, length);
  entry->target[length] = '\0';
}

/* --- configuration ------------------------------------------------------ */

struct errno_name {
  const char *name;
  int value;
};

static const struct errno_name errno_names[] = {
    {"EPERM", EPERM},       {"ENOENT", ENOENT},   {"EINTR", EINTR},
    {"EIO", EIO},           {"ENXIO", ENXIO},     {"E2BIG", E2BIG},
    {"EBADF", EBADF},       {"EAGAIN", EAGAIN},   {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},     {"EFAULT", EFAULT},   {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},     {"EXDEV", EXDEV},     {"ENODEV", ENODEV},
    {"ENOTDIR", ENOTDIR},   {"EISDIR", EISDIR},   {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},     {"EMFILE", EMFILE},   {"ETXTBSY", ETXTBSY},
    {"EFBIG", EFBIG},       {"ENOSPC", ENOSPC},   {"ESPIPE", ESPIPE},
    {"EROFS", EROFS},       {"EMLINK", EMLINK},   {"EPIPE", EPIPE},
    {"ERANGE", ERANGE},     {"ENAMETOOLONG", ENAMETOOLONG},
    {"ENOSYS", ENOSYS},     {"ENOTEMPTY", ENOTEMPTY},
    {"ELOOP", ELOOP},       {"EOVERFLOW", EOVERFLOW},
    {"ENOTSUP", ENOTSUP},   {"EOPNOTSUPP", EOPNOTSUPP},
    {"EDQUOT", EDQUOT},     {"ESTALE", ESTALE},
};

static bool parse_number(const char *text, size_t length, long *number) {
  if (length == 0 || length > 18) return false;
  long value = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *number = value;
  return true;
}

static bool parse_errno(const char *text, size_t length, int *errnum) {
  long number;
  if (parse_number(text, length, &number)) {
    *errnum = (int)number;
    return number > 0;
  }
  for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; i++) {
    if (strlen(errno_names[i].name) == length && memcmp(errno_names[i].name, text, length) == 0) {
      *errnum = errno_names[i].value;
      return true;
    }
  }
  return false;
}

static bool field_is(const char *field, size_t length, const char *key) {
  size_t key_length = strlen(key);
  return length > key_length && memcmp(field, key, key_length) == 0;
}

/* Parses one entry of `length` bytes at `text` into the next table slot. */
static void parse_entry(const char *text, size_t length) {
  static char shown[max_name + 64];
  size_t shown_length = length < sizeof shown - 1 ? length : sizeof shown - 1;
  memcpy(shown, text, shown_length);
  shown[shown_length] = '\0';
  if (entry_count == max_entries) bad_entry(shown, "too many entries");
  struct fault_entry *entry = &entries[entry_count];

  const char *end = text + length;
  const char *colon = memchr(text, ':', length);
  if (colon == NULL || colon == text || (size_t)(colon - text) >= sizeof entry->call)
    bad_entry(shown, "expected CALL:ERRNO");
  memcpy(entry->call, text, (size_t)(colon - text));
  entry->call[colon - text] = '\0';

  bool have_action = false;
  for (const char *field = colon + 1; field < end;) {
    if (field_is(field, (size_t)(end - field), "path=")) {
      size_t path_length = (size_t)(end - field) - 5;
      if (path_length >= sizeof entry->path) bad_entry(shown, "path too long");
      memcpy(entry->path, field + 5, path_length);
      entry->path[path_length] = '\0';
      break;
    }
    const char *next = memchr(field, ':', (size_t)(end - field));
    size_t field_length = (size_t)((next ? next : end) - field);
    if (field_is(field, field_length, "when=")) {
      size_t number_length = field_length - 5;
      if (field[field_length - 1] == '+') {
        entry->onwards = true;
        number_length--;
      }
      if (!parse_number(field + 5, number_length, &entry->when) || entry->when < 1)
        bad_entry(shown, "when= needs a count from 1");
    } else if (field_is(field, field_length, "value=")) {
      if (!parse_number(field + 6, field_length - 6, &entry->value))
        bad_entry(shown, "value= needs a number");
      entry->has_value = true;
      have_action = true;
    } else if (!have_action && field_is(field, field_length, "delay=")) {
      if (!parse_number(field + 6, field_length - 6, &entry->delay_ms) || entry->delay_ms < 1)
        bad_entry(shown, "delay= needs milliseconds from 1");
      have_action = true;
    } else if (!have_action && field_is(field, field_length, "plant_link=")) {
      take_target(entry, field + 11, field_length - 11, shown, "target too long");
      entry->plant = plant_link;
      have_action = true;
    } else if (!have_action && field_is(field, field_length, "swap=")) {
      take_target(entry, field + 5, field_length - 5, shown, "swap name too long");
      entry->plant = plant_swap;
      have_action = true;
    } else if (!have_action && field_length == 6 && memcmp(field, "vanish", 6) == 0) {
      entry->plant = plant_vanish;
      have_action = true;
    } else if (!have_action && field_length == 10 && memcmp(field, "plant_file", 10) == 0) {
      entry->plant = plant_file;
      have_action = true;
    } else if (!have_action && field_length == 5 && memcmp(field, "short", 5) == 0) {
      entry->short_io = true;
      have_action = true;
    } else if (!have_action && parse_errno(field, field_length, &entry->errnum)) {
      have_action = true;
    } else {
      bad_entry(shown, "unknown field");
    }
    field = next ? next + 1 : end;
  }
  if (!have_action) bad_entry(shown, "no ERRNO, value= or plant");
  if (entry->short_io && strcmp(entry->call, "write") != 0 &&
      strcmp(entry->call, "sendfile") != 0 && strcmp(entry->call, "copy_file_range") != 0)
    bad_entry(shown, "short is for write, sendfile and copy_file_range only");
  if (entry->has_value && strcmp(entry->call, "pathconf") != 0 &&
      strcmp(entry->call, "fpathconf") != 0)
    bad_entry(shown, "value= is for pathconf and fpathconf only");
  entry_count++;
}

extern char **environ;

static void load_config(void) {
  /* A sanitizer runtime makes calls before the C library has set up the
     environment; those pass untouched and the reading waits. */
  if (loaded || environ == NULL) return;
  loaded = true;
  const char *count_to = getenv("CORVALE_FAULT_COUNTS");
  if (count_to != NULL && strlen(count_to) < sizeof count_file) strcpy(count_file, count_to);
  const char *config = getenv("CORVALE_FAULTS");
  if (config == NULL) return;
  while (*config != '\0') {
    const char *semicolon = strchr(config, ';');
    size_t length = semicolon ? (size_t)(semicolon - config) : strlen(config);
    if (length > 0) parse_entry(config, length);
    config += length + (semicolon ? 1 : 0);
  }
}

/* --- name matching ------------------------------------------------------ */

/* Drops "." components, repeated and trailing slashes, in place. */
static void tidy_name(char *name) {
  char *out = name;
  const char *in = name;
  bool absolute = *in == '/';
  if (absolute) *out++ = *in++;
  while (*in != '\0') {
    while (*in == '/') in++;
    const char *component = in;
    while (*in != '\0' && *in != '/') in++;
    size_t length = (size_t)(in - component);
    if (length == 0 || (length == 1 && component[0] == '.')) continue;
    if (out > name && out[-1] != '/') *out++ = '/';
    memmove(out, component, length);
    out += length;
  }
  if (out == name) *out++ = absolute ? '/' : '.';
  *out = '\0';
}

/* The name descriptor `fd` was opened under, or "" when unknown. */
static void name_of_fd(int fd, char *out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long length = syscall(SYS_readlink, link, out, size - 1);
  out[length > 0 ? length : 0] = '\0';
}

/* The absolute name the call reaches for `name` relative to `dirfd`. */
static void absolute_name(int dirfd, const char *name, char *out, size_t size) {
  out[0] = '\0';
  if (name[0] != '/') {
    if (dirfd == AT_FDCWD) {
      if (syscall(SYS_getcwd, out, size) < 0) out[0] = '\0';
    } else {
      name_of_fd(dirfd, out, size);
    }
  }
  size_t used = strlen(out);
  if (used + 1 + strlen(name) + 1 > size) {
    out[0] = '\0';
    return;
  }
  if (used > 0) out[used++] = '/';
  strcpy(out + used, name);
  tidy_name(out);
}

/* Whether `entry`'s path matches the call's name (or descriptor when name
   is NULL). */
static bool path_matches(const struct fault_entry *entry, int dirfd, const char *name) {
  if (entry->path[0] == '\0') return true;
  char wanted[max_name];
  strcpy(wanted, entry->path);
  tidy_name(wanted);
  char actual[2 * max_name];
  if (name == NULL) {
    name_of_fd(dirfd, actual, sizeof actual);
  } else if (wanted[0] != '/') {
    if (strlen(name) >= sizeof actual) return false;
    strcpy(actual, name);
    tidy_name(actual);
  } else {
    absolute_name(dirfd, name, actual, sizeof actual);
  }
  return strcmp(wanted, actual) == 0;
}

/* Puts the entry's planted file at `name`, the entry it swaps with, or
   nothing, as another process would. */
static void plant_at(const struct fault_entry *entry, int dirfd, const char *name) {
  if (name == NULL) return;
  if (entry->plant == plant_link) {
    syscall(SYS_symlinkat, entry->target, dirfd, name);
    return;
  }
  if (entry->plant == plant_swap) {
    syscall(SYS_renameat2, dirfd, name, dirfd, entry->target, RENAME_EXCHANGE);
    return;
  }
  if (entry->plant == plant_vanish) {
    if (syscall(SYS_unlinkat, dirfd, name, 0) != 0) syscall(SYS_unlinkat, dirfd, name, AT_REMOVEDIR);
    return;
  }
  int fd = (int)syscall(SYS_openat, dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = syscall(SYS_write, fd, "planted\n", 8);
  (void)ignored;
  syscall(SYS_close, fd);
}

/* Counts one call by name for CORVALE_FAULT_COUNTS. */
static void count_call(const char *call) {
  for (int i = 0; i < counted_calls; i++) {
    if (strcmp(counts[i].call, call) == 0) {
      counts[i].count++;
      return;
    }
  }
  if (counted_calls < max_counted) counts[counted_calls++] = (struct call_count){call, 1};
}

static void put_number(char *out, long number) {
  char digits[24];
  int length = 0;
  do {
    digits[length++] = (char)('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (length > 0) *out++ = digits[--length];
  *out = '\0';
}

/* Runs after the program's own exit handlers, so their calls are counted. */
__attribute__((destructor)) static void write_counts(void) {
  if (count_file[0] == '\0') return;
  int fd = (int)syscall(SYS_openat, AT_FDCWD, count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0644);
  if (fd < 0) return;
  for (int i = 0; i < counted_calls; i++) {
    char line[64];
    size_t length = strlen(counts[i].call);
    memcpy(line, counts[i].call, length);
    line[length++] = ' ';
    put_number(line + length, counts[i].count);
    length = strlen(line);
    line[length++] = '\n';
    ssize_t ignored = syscall(SYS_write, fd, line, length);
    (void)ignored;
  }
  syscall(SYS_close, fd);
}

/* Counts the call against every entry for `call` that matches its name
   and returns the first entry that fires, or NULL. */
static struct fault_entry *fault_for(const char *call, int dirfd, const char *name) {
  load_config();
  if (count_file[0] != '\0') count_call(call);
  if (entry_count == 0) return NULL;
  int saved_errno = errno;
  struct fault_entry *fired = NULL;
  for (int i = 0; i < entry_count; i++) {
    struct fault_entry *entry = &entries[i];
    if (strcmp(entry->call, call) != 0 || !path_matches(entry, dirfd, name)) continue;
    entry->seen++;
    bool due = entry->when == 0 || entry->seen == entry->when ||
               (entry->onwards && entry->seen > entry->when);
    if (due && entry->plant != plant_none) {
      plant_at(entry, dirfd, name);
    } else if (due && entry->delay_ms > 0) {
      struct timespec pause = {entry->delay_ms / 1000, (entry->delay_ms % 1000) * 1000000};
      nanosleep(&pause, NULL);
    } else if (due && fired == NULL) {
      fired = entry;
    }
  }
  errno = saved_errno;
  return fired;
}

/* --- the wrappers ------------------------------------------------------- */

static void *next_symbol(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) {
    say("corvale_inject: no next definition of ");
    say(name);
    say("\n");
    _exit(125);
  }
  return symbol;
}

/* Declares `real`, the definition this wrapper hides, as a pointer of the
   wrapper's own type. */
#define REAL(fn)                                    \
  static __typeof__(&fn) real;                      \
  if (real == NULL) {                               \
    void *symbol_ = next_symbol(#fn);               \
    memcpy(&real, &symbol_, sizeof symbol_);        \
  }

/* Fails the call with the entry's errno and `failure` when an entry fires. */
#define FAULT(call, dirfd, name, failure)                      \
  do {                                                         \
    struct fault_entry *fired_ = fault_for(call, dirfd, name); \
    if (fired_ != NULL) {                                      \
      errno = fired_->errnum;                                  \
      return failure;                                          \
    }                                                          \
  } while (0)

/* For a call that moves data: fails it as FAULT does when an ERRNO entry
   fires; when a short entry fires, `size` becomes about half, at least 1. */
#define DATA_FAULT(call, fd, size)                           \
  do {                                                       \
    struct fault_entry *fired_ = fault_for(call, fd, NULL);  \
    if (fired_ != NULL && !fired_->short_io) {               \
      errno = fired_->errnum;                                \
      return -1;                                             \
    }                                                        \
    if (fired_ != NULL && (size) > 1) (size) /= 2;           \
  } while (0)

#define PATH_CALL(ret, fn, call, params, args, name, failure) \
  ret fn params {                                             \
    FAULT(call, AT_FDCWD, name, failure);                     \
    REAL(fn);                                                 \
    return real args;                                         \
  }

#define AT_CALL(ret, fn, call, params, args, dirfd, name, failure) \
  ret fn params {                                                  \
    FAULT(call, dirfd, name, failure);                             \
    REAL(fn);                                                      \
    return real args;                                              \
  }

#define FD_CALL(ret, fn, call, params, args, fd, failure) \
  ret fn params {                                         \
    FAULT(call, fd, NULL, failure);                       \
    REAL(fn);                                             \
    return real args;                                     \
  }

static mode_t open_mode(int flags, va_list modes) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(modes, int) : 0;
}

int open(const char *name, int flags, ...) {
  va_list modes;
  va_start(modes, flags);
  mode_t mode = open_mode(flags, modes);
  va_end(modes);
  FAULT("open", AT_FDCWD, name, -1);
  REAL(open);
  return real(name, flags, mode);
}

int openat(int dirfd, const char *name, int flags, ...) {
  va_list modes;
  va_start(modes, flags);
  mode_t mode = open_mode(flags, modes);
  va_end(modes);
  FAULT("openat", dirfd, name, -1);
  REAL(openat);
  return real(dirfd, name, flags, mode);
}

/* fcntl: the duplicate of a directory descriptor a stream is opened on.
   Every command passes at most one argument, an int or a pointer. */
int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void *argument = va_arg(args, void *);
  va_end(args);
  FAULT("fcntl", fd, NULL, -1);
  REAL(fcntl);
  return real(fd, cmd, argument);
}
int fcntl64(int fd, int cmd, ...) __attribute__((alias("fcntl")));

/* On this ABI the large-file names are the same calls. */
int open64(const char *name, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char *name, int flags, ...) __attribute__((alias("openat")));

/* The checked forms _FORTIFY_SOURCE builds call. */
int __open_2(const char *name, int flags);
int __openat_2(int dirfd, const char *name, int flags);
PATH_CALL(int, __open_2, "open", (const char *name, int flags), (name, flags), name, -1)
AT_CALL(int, __openat_2, "openat", (int dirfd, const char *name, int flags),
        (dirfd, name, flags), dirfd, name, -1)
PATH_CALL(int, creat, "open", (const char *name, mode_t mode), (name, mode), name, -1)

FD_CALL(ssize_t, read, "read", (int fd, void *buffer, size_t size), (fd, buffer, size), fd, -1)
ssize_t write(int fd, const void *buffer, size_t size) {
  DATA_FAULT("write", fd, size);
  REAL(write);
  return real(fd, buffer, size);
}
FD_CALL(int, close, "close", (int fd), (fd), fd, -1)

/* Whether a read fault may fire on `in_fd` or a write fault on `out_fd`. */
static bool data_faults_for(int in_fd, int out_fd) {
  for (int i = 0; i < entry_count; i++) {
    const struct fault_entry *entry = &entries[i];
    if (strcmp(entry->call, "read") == 0 && entry->errnum != 0 && path_matches(entry, in_fd, NULL))
      return true;
    if (strcmp(entry->call, "write") == 0 && (entry->errnum != 0 || entry->short_io) &&
        path_matches(entry, out_fd, NULL))
      return true;
  }
  return false;
}

/* What a move from `in_fd` could move at most: `count`, or less where the
   source holds less from `offset` (or its own position) on. */
static size_t movable(int in_fd, const off_t *offset, size_t count) {
  struct stat status;
  if (syscall(SYS_fstat, in_fd, &status) != 0 || !S_ISREG(status.st_mode)) return count;
  off_t at = offset != NULL ? *offset : (off_t)syscall(SYS_lseek, in_fd, 0, SEEK_CUR);
  if (at < 0 || at >= status.st_size) return count;
  return (size_t)(status.st_size - at) < count ? (size_t)(status.st_size - at) : count;
}

/* The checks a call that moves data inside the system makes first: an
   entry for it fires (failing it, or making `count` short), or data faults
   and counting have the program move the data itself. */
#define MOVE_FAULT(call, in_fd, offset, out_fd, count)                                     \
  do {                                                                                     \
    struct fault_entry *fired_ = fault_for(call, out_fd, NULL);                            \
    if (fired_ != NULL && !fired_->short_io) {                                             \
      errno = fired_->errnum;                                                              \
      return -1;                                                                           \
    }                                                                                      \
    if (count_file[0] != '\0' || data_faults_for(in_fd, out_fd)) {                         \
      errno = EINVAL;                                                                      \
      return -1;                                                                           \
    }                                                                                      \
    if (fired_ != NULL) {                                                                  \
      count = movable(in_fd, offset, count);                                               \
      if (count > 1) count /= 2;                                                           \
    }                                                                                      \
  } while (0)

ssize_t sendfile(int out_fd, int in_fd, off_t *offset, size_t count) {
  MOVE_FAULT("sendfile", in_fd, offset, out_fd, count);
  REAL(sendfile);
  return real(out_fd, in_fd, offset, count);
}

ssize_t copy_file_range(int in_fd, off_t *in_offset, int out_fd, off_t *out_offset, size_t count,
                        unsigned int flags) {
  MOVE_FAULT("copy_file_range", in_fd, in_offset, out_fd, count);
  REAL(copy_file_range);
  return real(in_fd, in_offset, out_fd, out_offset, count, flags);
}
ssize_t sendfile64(int out_fd, int in_fd, off_t *offset, size_t count)
    __attribute__((alias("sendfile")));
FD_CALL(int, fsync, "fsync", (int fd), (fd), fd, -1)
FD_CALL(off_t, lseek, "lseek", (int fd, off_t offset, int whence), (fd, offset, whence), fd, -1)
FD_CALL(int, ftruncate, "ftruncate", (int fd, off_t length), (fd, length), fd, -1)
FD_CALL(int, fchdir, "fchdir", (int fd), (fd), fd, -1)
FD_CALL(int, fchmod, "fchmod", (int fd, mode_t mode), (fd, mode), fd, -1)
FD_CALL(int, fchown, "fchown", (int fd, uid_t uid, gid_t gid), (fd, uid, gid), fd, -1)
FD_CALL(int, futimens, "futimens", (int fd, const struct timespec times[2]), (fd, times), fd, -1)
FD_CALL(int, fstat, "fstat", (int fd, struct stat *st), (fd, st), fd, -1)
FD_CALL(int, fstat64, "fstat", (int fd, struct stat64 *st), (fd, st), fd, -1)
FD_CALL(DIR *, fdopendir, "fdopendir", (int fd), (fd), fd, NULL)

/* Extended attributes, by descriptor and, for a descriptor held by path
   alone, by its /proc name. */
FD_CALL(ssize_t, flistxattr, "flistxattr", (int fd, char *list, size_t size), (fd, list, size),
        fd, -1)
FD_CALL(ssize_t, fgetxattr, "fgetxattr", (int fd, const char *name, void *value, size_t size),
        (fd, name, value, size), fd, -1)
FD_CALL(int, fsetxattr, "fsetxattr",
        (int fd, const char *name, const void *value, size_t size, int flags),
        (fd, name, value, size, flags), fd, -1)
FD_CALL(int, fremovexattr, "fremovexattr", (int fd, const char *name), (fd, name), fd, -1)
PATH_CALL(ssize_t, listxattr, "listxattr", (const char *path, char *list, size_t size),
          (path, list, size), path, -1)
PATH_CALL(ssize_t, getxattr, "getxattr",
          (const char *path, const char *name, void *value, size_t size),
          (path, name, value, size), path, -1)
PATH_CALL(int, setxattr, "setxattr",
          (const char *path, const char *name, const void *value, size_t size, int flags),
          (path, name, value, size, flags), path, -1)
PATH_CALL(int, removexattr, "removexattr", (const char *path, const char *name), (path, name),
          path, -1)

/* ioctl: the clone request. */
int ioctl(int fd, unsigned long request, ...) {
  va_list more;
  va_start(more, request);
  void *argument = va_arg(more, void *);
  va_end(more);
  FAULT("ioctl", fd, NULL, -1);
  REAL(ioctl);
  return real(fd, request, argument);
}

PATH_CALL(int, stat, "stat", (const char *name, struct stat *st), (name, st), name, -1)
PATH_CALL(int, stat64, "stat", (const char *name, struct stat64 *st), (name, st), name, -1)
PATH_CALL(int, lstat, "lstat", (const char *name, struct stat *st), (name, st), name, -1)
PATH_CALL(int, lstat64, "lstat", (const char *name, struct stat64 *st), (name, st), name, -1)
AT_CALL(int, fstatat, "fstatat", (int dirfd, const char *name, struct stat *st, int flags),
        (dirfd, name, st, flags), dirfd, name, -1)
AT_CALL(int, fstatat64, "fstatat", (int dirfd, const char *name, struct stat64 *st, int flags),
        (dirfd, name, st, flags), dirfd, name, -1)
/* statx: a birth time the file system does not give. */
AT_CALL(int, statx, "statx",
        (int dirfd, const char *name, int flags, unsigned int mask, struct statx *status),
        (dirfd, name, flags, mask, status), dirfd, name, -1)

PATH_CALL(int, mkdir, "mkdir", (const char *name, mode_t mode), (name, mode), name, -1)
AT_CALL(int, mkdirat, "mkdirat", (int dirfd, const char *name, mode_t mode),
        (dirfd, name, mode), dirfd, name, -1)
PATH_CALL(int, rmdir, "rmdir", (const char *name), (name), name, -1)
PATH_CALL(int, unlink, "unlink", (const char *name), (name), name, -1)
AT_CALL(int, unlinkat, "unlinkat", (int dirfd, const char *name, int flags),
        (dirfd, name, flags), dirfd, name, -1)
/* A rename or link matches by either of its names. */
int rename(const char *from, const char *to) {
  FAULT("rename", AT_FDCWD, from, -1);
  FAULT("rename", AT_FDCWD, to, -1);
  REAL(rename);
  return real(from, to);
}
int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  FAULT("renameat", from_dir, from, -1);
  FAULT("renameat", to_dir, to, -1);
  REAL(renameat);
  return real(from_dir, from, to_dir, to);
}
int link(const char *from, const char *to) {
  FAULT("link", AT_FDCWD, from, -1);
  FAULT("link", AT_FDCWD, to, -1);
  REAL(link);
  return real(from, to);
}
int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags) {
  FAULT("linkat", from_dir, from, -1);
  FAULT("linkat", to_dir, to, -1);
  REAL(linkat);
  return real(from_dir, from, to_dir, to, flags);
}
/* A symbolic link matches by the name it creates. */
PATH_CALL(int, symlink, "symlink", (const char *target, const char *name), (target, name), name,
          -1)
AT_CALL(int, symlinkat, "symlinkat", (const char *target, int dirfd, const char *name),
        (target, dirfd, name), dirfd, name, -1)
PATH_CALL(ssize_t, readlink, "readlink", (const char *name, char *buffer, size_t size),
          (name, buffer, size), name, -1)
AT_CALL(ssize_t, readlinkat, "readlinkat", (int dirfd, const char *name, char *buffer, size_t size),
        (dirfd, name, buffer, size), dirfd, name, -1)

PATH_CALL(int, chmod, "chmod", (const char *name, mode_t mode), (name, mode), name, -1)
AT_CALL(int, fchmodat, "fchmodat", (int dirfd, const char *name, mode_t mode, int flags),
        (dirfd, name, mode, flags), dirfd, name, -1)
PATH_CALL(int, chown, "chown", (const char *name, uid_t uid, gid_t gid), (name, uid, gid), name, -1)
PATH_CALL(int, lchown, "lchown", (const char *name, uid_t uid, gid_t gid), (name, uid, gid), name,
          -1)
AT_CALL(int, fchownat, "fchownat", (int dirfd, const char *name, uid_t uid, gid_t gid, int flags),
        (dirfd, name, uid, gid, flags), dirfd, name, -1)
PATH_CALL(int, utime, "utime", (const char *name, const struct utimbuf *times), (name, times),
          name, -1)
PATH_CALL(int, utimes, "utimes", (const char *name, const struct timeval times[2]), (name, times),
          name, -1)
AT_CALL(int, utimensat, "utimensat",
        (int dirfd, const char *name, const struct timespec times[2], int flags),
        (dirfd, name, times, flags), dirfd, name, -1)

PATH_CALL(int, mknod, "mknod", (const char *name, mode_t mode, dev_t dev), (name, mode, dev), name,
          -1)
AT_CALL(int, mknodat, "mknodat", (int dirfd, const char *name, mode_t mode, dev_t dev),
        (dirfd, name, mode, dev), dirfd, name, -1)
PATH_CALL(int, mkfifo, "mkfifo", (const char *name, mode_t mode), (name, mode), name, -1)
PATH_CALL(int, chdir, "chdir", (const char *name), (name), name, -1)
PATH_CALL(int, access, "access", (const char *name, int how), (name, how), name, -1)
PATH_CALL(int, euidaccess, "euidaccess", (const char *name, int how), (name, how), name, -1)
PATH_CALL(int, eaccess, "euidaccess", (const char *name, int how), (name, how), name, -1)
AT_CALL(int, faccessat, "faccessat", (int dirfd, const char *name, int how, int flags),
        (dirfd, name, how, flags), dirfd, name, -1)

/* pathconf: a value entry reports another limit instead of failing. */
#define LIMIT_CALL(fn, call, params, args, dirfd, name)        \
  long fn params {                                             \
    struct fault_entry *fired_ = fault_for(call, dirfd, name); \
    if (fired_ != NULL) {                                      \
      if (fired_->has_value) return fired_->value;             \
      errno = fired_->errnum;                                  \
      return -1;                                               \
    }                                                          \
    REAL(fn);                                                  \
    return real args;                                          \
  }

LIMIT_CALL(pathconf, "pathconf", (const char *name, int which), (name, which), AT_FDCWD, name)
LIMIT_CALL(fpathconf, "fpathconf", (int fd, int which), (fd, which), fd, NULL)

/* Directory streams match by the directory's name; a readdir fault ends the
   listing early with the entry's errno, as a failing read would. */
PATH_CALL(DIR *, opendir, "opendir", (const char *name), (name), name, NULL)
FD_CALL(struct dirent *, readdir, "readdir", (DIR * stream), (stream), dirfd(stream), NULL)
FD_CALL(struct dirent64 *, readdir64, "readdir", (DIR * stream), (stream), dirfd(stream), NULL)
FD_CALL(int, closedir, "closedir", (DIR * stream), (stream), dirfd(stream), -1)
/* A listing read straight from the directory's descriptor. */
FD_CALL(ssize_t, getdents64, "getdents64", (int fd, void *buffer, size_t size), (fd, buffer, size),
        fd, -1)

/* --- allocation --------------------------------------------------------- */

/* The dynamic linker may allocate while the next malloc is looked up; those
   few requests are served from here, and free leaves them alone. */
static _Alignas(16) char bootstrap[4096];
static size_t bootstrap_used;
static bool resolving;

static void *bootstrap_block(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (bootstrap_used + size > sizeof bootstrap) return NULL;
  void *block = bootstrap + bootstrap_used;
  bootstrap_used += size;
  return block;
}

#define REAL_ALLOC(fn)                           \
  static __typeof__(&fn) real;                   \
  if (real == NULL) {                            \
    resolving = true;                            \
    void *symbol_ = next_symbol(#fn);            \
    memcpy(&real, &symbol_, sizeof symbol_);     \
    resolving = false;                           \
  }

void *malloc(size_t size) {
  if (resolving) return bootstrap_block(size);
  FAULT("malloc", AT_FDCWD, NULL, NULL);
  REAL_ALLOC(malloc);
  return real(size);
}

void *calloc(size_t count, size_t size) {
  if (resolving) {
    /* The bootstrap area starts zeroed and is never reused. */
    return size != 0 && count > SIZE_MAX / size ? NULL : bootstrap_block(count * size);
  }
  FAULT("calloc", AT_FDCWD, NULL, NULL);
  REAL_ALLOC(calloc);
  return real(count, size);
}

void *realloc(void *block, size_t size) {
  FAULT("realloc", AT_FDCWD, NULL, NULL);
  REAL_ALLOC(realloc);
  return real(block, size);
}

void free(void *block) {
  uintptr_t at = (uintptr_t)block, start = (uintptr_t)bootstrap;
  if (at >= start && at < start + sizeof bootstrap) return;
  /* A block freed while free itself is being looked up is left alone. */
  if (resolving) return;
  REAL_ALLOC(free);
  real(block);
}
