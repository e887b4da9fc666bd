// Copying a regular file's bytes, with holes where the settings ask for them.
#include "dupo/copy_data.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dupo/dest_open.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/interrupt.hpp"
#include "dupo/progress.hpp"
#include "platform/file_clone.hpp"
#include "platform/send_file.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/unique_fd.hpp"
#include "support/xalloc.hpp"

namespace {

ssize_t read_retrying(int descriptor, char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(descriptor, buffer, size);
  } while (count < 0 && errno == EINTR && !copy_interrupted());
  return count;
}

// Waits until fifo `fd`, opened without waiting, has data or a writer
// that has gone. False with errno set when that fails or the copy is
// interrupted.
bool wait_for_writer(int fd) {
  struct pollfd wanted {fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wanted, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && (errno != EINTR || copy_interrupted())) return false;
  }
}

// Opens the source for reading and makes sure it is still the file the
// probe found; a fifo put in its place is not waited on. Returns the
// descriptor, or -1 after reporting.
int open_source(const place& source, const place& dest, const struct stat& probed, bool follow,
                struct stat& opened) {
  unique_fd source_fd(
      ::openat(source.dirfd, source.name,
               O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!source_fd.valid()) {
    // The probe found the source a moment ago, so a source gone by now is
    // reported as one file under both names.
    if (errno == ENOENT) {
      report_error(0, 0, "%s and %s are the same file", quote_name_in_slot(0, source.shown),
                   quote_name_in_slot(1, dest.shown));
    } else if (errno == ELOOP && !follow) {
      // A link now stands where the probe found a file.
      report_replaced("cannot open %s for reading", source.shown);
    } else {
      report_error(0, errno, "cannot open %s for reading", quote_name(source.shown));
    }
    return -1;
  }
  if (::fstat(source_fd.get(), &opened) != 0) {
    report_error(0, errno, "cannot fstat %s", quote_name(source.shown));
    return -1;
  }
  if (!same_file(opened, probed)) {
    report_replaced("cannot open %s for reading", source.shown);
    return -1;
  }
  // O_NONBLOCK is the one status flag the open set that F_SETFL changes, so
  // setting none clears it without asking for the others first.
  if (::fcntl(source_fd.get(), F_SETFL, 0) != 0) {
    report_error(0, errno, "cannot open %s for reading", quote_name(source.shown));
    return -1;
  }
  // The fifo the probe found is waited on, as a blocking open would: until
  // a writer has come and written or gone.
  if (S_ISFIFO(opened.st_mode) && !wait_for_writer(source_fd.get())) {
    if (!copy_interrupted())
      report_error(0, errno, "reading %s", quote_name(source.shown));
    return -1;
  }
  return source_fd.release();
}

// The run's one data buffer, made on first use. Page-aligned: the kernel
// copies into a buffer that starts just past a page boundary at half the
// speed. Zeroed, so the zero test never reads an indeterminate byte.
char* data_buffer() {
  static char* buffer = nullptr;
  if (buffer == nullptr) {
    void* block = nullptr;
    const std::size_t size = bulk_read_size + zero_test_spare;
    if (posix_memalign(&block, copy_block_size, size) != 0) out_of_memory();
    buffer = static_cast<char*>(std::memset(block, 0, size));
  }
  return buffer;
}

// block_is_zero for a block followed by more data: the byte the sentinel
// lands on is put back.
bool block_in_buffer_is_zero(char* block, std::size_t count) {
  const char following = block[count];
  const bool zero = block_is_zero(block, count);
  block[count] = following;
  return zero;
}

// Where the destination's data stands while the loop runs.
struct data_progress {
  off_t total = 0;  // bytes of the source consumed, read or skipped
  bool last_was_hole = false;
};

// Moves the destination's position over `count` bytes of hole. Returns 0,
// or -1 after reporting.
int seek_over_hole(int dest_fd, const char* dest, off_t count, data_progress& progress) {
  if (::lseek(dest_fd, count, SEEK_CUR) < 0) {
    report_error(0, errno, "cannot lseek %s", quote_name(dest));
    return -1;
  }
  progress.last_was_hole = true;
  return 0;
}

// Writes the `count` bytes read at `at`, turning all-zero blocks into holes.
// Blocks are cut at multiples of copy_block_size of the source, as reads of
// one block each would cut them; runs of like blocks share one call.
int place_data(int dest_fd, const char* dest, char* at, std::size_t count,
               data_progress& progress) {
  const off_t start = progress.total - static_cast<off_t>(count);
  std::size_t done = 0;
  while (done < count) {
    bool zero = false;
    std::size_t run = 0;
    while (done + run < count) {
      const auto offset = static_cast<std::size_t>(start % static_cast<off_t>(copy_block_size));
      const std::size_t first = copy_block_size - (offset + done + run) % copy_block_size;
      const std::size_t length = std::min(first, count - done - run);
      const bool block_zero = block_in_buffer_is_zero(at + done + run, length);
      if (run != 0 && block_zero != zero) break;
      zero = block_zero;
      run += length;
    }
    if (zero) {
      if (seek_over_hole(dest_fd, dest, static_cast<off_t>(run), progress) != 0) return -1;
    } else {
      if (write_all(dest_fd, at + done, run) < 0) {
        if (copy_interrupted()) return -1;
        report_error(0, errno, "writing %s", quote_name(dest));
        return -1;
      }
      progress.last_was_hole = false;
    }
    done += run;
  }
  return 0;
}

// The outcome of looking for the source's next data.
enum class hole_skip { skipped_or_none, unsupported, failed };

// Skips, in source and destination alike, the whole blocks from the current
// block-aligned position that lie inside a hole of the source: they would
// read as zero blocks. A block only partly in the hole is left to be read.
hole_skip skip_source_hole(int source_fd, int dest_fd, const char* source, const char* dest,
                           data_progress& progress) {
  const off_t here = progress.total;
  off_t data = ::lseek(source_fd, here, SEEK_DATA);
  if (data < 0) {
    // The file system keeps no record of holes; read everything.
    if (errno != ENXIO) return hole_skip::unsupported;
    // Nothing but hole up to the end.
    data = ::lseek(source_fd, 0, SEEK_END);
    if (data < 0) data = here;
  }
  const off_t block = static_cast<off_t>(copy_block_size);
  const off_t skip = data > here ? (data - here) / block * block : 0;
  if (data != here + skip && ::lseek(source_fd, here + skip, SEEK_SET) < 0) {
    report_error(0, errno, "reading %s", quote_name(source));
    return hole_skip::failed;
  }
  if (skip == 0) return hole_skip::skipped_or_none;
  if (seek_over_hole(dest_fd, dest, skip, progress) != 0) return hole_skip::failed;
  progress.total += skip;
  progress_add_bytes(static_cast<std::size_t>(skip));
  return hole_skip::skipped_or_none;
}

// How far moving the data inside the system got.
enum class sent { to_the_end, partly, interrupted };

// Moves the data with send_file_data in large chunks from the current
// positions on, until the source ends or a call fails. The caller reads
// and writes the rest itself, so that a real failure is met, and
// reported, by read or write. A call that moves less than it was asked for
// and ends at `source_size` has met the end: no call is made to be told so.
sent send_data(int source_fd, int dest_fd, off_t source_size) {
  off_t total = 0;
  for (;;) {
    const ssize_t count = send_file_data(dest_fd, source_fd, send_chunk_size);
    if (copy_interrupted()) return sent::interrupted;
    if (count == 0) return sent::to_the_end;
    if (count < 0) return sent::partly;
    progress_add_bytes(static_cast<std::size_t>(count));
    total += count;
    if (static_cast<std::size_t>(count) < send_chunk_size && total == source_size)
      return sent::to_the_end;
  }
}

// The read loop and the end of a file that ends in a hole. Returns 0, or
// -1 after reporting (an interrupted copy is not reported).
int move_data(char* buffer, int source_fd, int dest_fd, const char* source, const char* dest,
              bool make_holes, bool source_is_regular, off_t source_size) {
  // Where every block is written anyway, the system moves the data.
  if (!make_holes && source_is_regular) {
    switch (send_data(source_fd, dest_fd, source_size)) {
      case sent::to_the_end: return 0;
      case sent::interrupted: return -1;
      case sent::partly: break;
    }
  }

  const std::size_t read_size = source_is_regular ? bulk_read_size : copy_block_size;
  // Holes are looked for at the start and wherever the data read so far
  // ended in zeros.
  bool holes_findable = make_holes && source_is_regular;
  bool look_for_hole = holes_findable;
  data_progress progress;
  for (;;) {
    if (look_for_hole && progress.total % static_cast<off_t>(copy_block_size) == 0) {
      switch (skip_source_hole(source_fd, dest_fd, source, dest, progress)) {
        case hole_skip::skipped_or_none: break;
        case hole_skip::unsupported: holes_findable = false; break;
        case hole_skip::failed: return -1;
      }
    }
    const ssize_t count = read_retrying(source_fd, buffer, read_size);
    if (copy_interrupted()) return -1;
    if (count < 0) {
      report_error(0, errno, "reading %s", quote_name(source));
      return -1;
    }
    if (count == 0) break;
    const auto size = static_cast<std::size_t>(count);
    progress.total += count;
    if (make_holes) {
      if (place_data(dest_fd, dest, buffer, size, progress) != 0) return -1;
      look_for_hole = holes_findable && progress.last_was_hole;
    } else {
      if (write_all(dest_fd, buffer, size) < 0) {
        if (copy_interrupted()) return -1;
        report_error(0, errno, "writing %s", quote_name(dest));
        return -1;
      }
      progress.last_was_hole = false;
    }
    if (copy_interrupted()) return -1;
    progress_add_bytes(size);
  }

  // A seek alone does not lengthen the file: write a byte at the end so the
  // length comes out right, then cut that byte off again.
  if (progress.last_was_hole) {
    static const char zero = 0;
    if (write_all(dest_fd, &zero, 1) < 0 || ::ftruncate(dest_fd, progress.total) != 0) {
      report_error(0, errno, "writing %s", quote_name(dest));
      return -1;
    }
  }
  return 0;
}

// The data of a regular file shared with the destination in one request,
// where the settings allow it: the copy then holds the source's blocks,
// holes included. Refused clones leave the destination as it was.
enum class cloned { yes, refused, failed };

// A file system that offers no clones, or a pair of them that cannot share
// blocks, refuses every file alike: after one such refusal between two
// devices the files that follow between them are not offered (when the
// clone is only wanted, not insisted on). The destination's device is that
// of its directory; 0 for an operand, which is not remembered.
struct clone_refusal {
  dev_t source = 0, dest = 0;
};
clone_refusal refused_pair;

cloned clone_data(int source_fd, int dest_fd, const char* source, const char* dest,
                  const copy_settings& settings, bool source_is_regular, off_t source_size,
                  dev_t source_device, dev_t dest_device) {
  if (!source_is_regular || settings.reflink_mode == reflink_never ||
      settings.sparse_mode != sparse_auto)
    return cloned::refused;
  if (settings.reflink_mode != reflink_always && dest_device != 0 &&
      refused_pair.source == source_device && refused_pair.dest == dest_device)
    return cloned::refused;
  if (clone_file_data(dest_fd, source_fd) == 0) {
    progress_add_bytes(static_cast<std::size_t>(source_size));
    return cloned::yes;
  }
  if (settings.reflink_mode != reflink_always) {
    if (errno == EOPNOTSUPP || errno == ENOTTY || errno == ENOSYS || errno == EXDEV)
      refused_pair = {source_device, dest_device};
    return cloned::refused;
  }
  report_error(0, errno, "cannot clone %s into %s", quote_name_in_slot(0, source),
               quote_name_in_slot(1, dest));
  return cloned::failed;
}

// The data of `source` into `dest`: a clone where one can be had, else the
// bytes. Returns 0, or -1 after reporting; `clone_failed` tells that a
// clone the settings insist on was refused, before any byte was written.
int give_data(char* buffer, int source_fd, int dest_fd, const char* source, const char* dest,
              const copy_settings& settings, bool source_is_regular, off_t source_size,
              dev_t source_device, dev_t dest_device, bool& clone_failed) {
  switch (clone_data(source_fd, dest_fd, source, dest, settings, source_is_regular, source_size,
                     source_device, dest_device)) {
    case cloned::yes: return 0;
    case cloned::failed: clone_failed = true; return -1;
    case cloned::refused: break;
  }
  return move_data(buffer, source_fd, dest_fd, source, dest,
                   settings.sparse_mode == sparse_always, source_is_regular, source_size);
}

// Removes the file this copy made for `dest` and left empty, when the name
// still holds it.
void remove_made_file(const place& dest, int dest_fd) {
  struct stat made;
  struct stat named;
  if (::fstat(dest_fd, &made) == 0 &&
      ::fstatat(dest.dirfd, dest.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      made.st_dev == named.st_dev && made.st_ino == named.st_ino)
    ::unlinkat(dest.dirfd, dest.name, 0);
}

// The status of the file just opened as the destination, which records it
// for what comes after its data: the file an interrupted copy may remove
// (`created`: this run made it) and, for a source with further names, the
// copy later links are made to (even when its data fails). False after
// reporting that the status cannot be had.
bool made_file_noted(int dest_fd, const char* dest, bool created,
                     const struct stat& source_status) {
  struct stat made;
  if (::fstat(dest_fd, &made) != 0) {
    report_error(0, errno, "cannot fstat %s", quote_name(dest));
    return false;
  }
  if (created) {
    note_destination_created(made);
  } else {
    note_destination_overwritten();
  }
  if (source_status.st_nlink > 1) note_copy_made(made);
  return true;
}

}  // namespace

ssize_t write_all(int descriptor, const char* bytes, std::size_t count) {
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(descriptor, bytes + written, count - written);
    if (n < 0) {
      if (errno == EINTR && !copy_interrupted()) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    written += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(written);
}

bool block_is_zero(char* block, std::size_t count) {
  block[count] = 1;
  std::size_t at = 0;
  for (;; at += sizeof(unsigned int)) {
    unsigned int word;
    std::memcpy(&word, block + at, sizeof word);
    if (word != 0) break;
  }
  while (block[at] == 0) ++at;
  return at == count;
}

int copy_file_data(const place& source, const place& dest, const copy_settings& settings,
                   mode_t creation_mode, bool& dest_absent, const struct stat& source_status,
                   bool follow_source, const struct stat& dest_status, displaced_entry& moved,
                   unique_fd& dest_out) {
  struct stat opened;
  unique_fd source_fd(open_source(source, dest, source_status, follow_source, opened));
  if (!source_fd.valid()) return -1;

  // Made before the destination is touched: running out of memory then
  // ends the run with the destination still in place.
  char* const buffer = data_buffer();
  int result = -1;
  bool clone_refused = false;
  unique_fd dest_fd(open_destination(dest, dest_status, source.shown, opened, settings,
                                     creation_mode, dest_absent, moved));
  if (dest_fd.valid() && made_file_noted(dest_fd.get(), dest.shown, dest_absent, source_status)) {
    result = give_data(buffer, source_fd.get(), dest_fd.get(), source.shown, dest.shown, settings,
                       S_ISREG(source_status.st_mode), opened.st_size, opened.st_dev,
                       dest.dir_device, clone_refused);
  }
  if (result != 0 && clone_refused && dest_absent) remove_made_file(dest, dest_fd.get());
  if (result != 0 && dest_fd.valid() && dest_fd.close_now() != 0) {
    report_error(0, errno, "closing %s", quote_name(dest.shown));
  }
  if (source_fd.close_now() != 0) {
    report_error(0, errno, "closing %s", quote_name(source.shown));
    result = -1;
  }
  if (result == 0) dest_out = std::move(dest_fd);
  return result;
}

int close_destination(unique_fd& dest_fd, const char* dest) {
  if (dest_fd.close_now() == 0) return 0;
  report_error(0, errno, "closing %s", quote_name(dest));
  return -1;
}
