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
#include <limits>
#include <utility>
#include <vector>

#include "dupo/copy_run.hpp"
#include "dupo/dest_open.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/interrupt.hpp"
#include "dupo/progress.hpp"
#include "dupo/reach_checks.hpp"
#include "platform/file_clone.hpp"
#include "platform/send_file.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/file_identity.hpp"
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
  struct pollfd wanted = {fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wanted, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && (errno != EINTR || copy_interrupted())) return false;
  }
}

// Opens the source for reading, without waiting, and makes sure it is still
// the file the probe found. Returns the descriptor, or -1 after reporting.
int open_probed(const place& source, const place& dest, const struct stat& probed, bool follow,
                struct stat& opened) {
  unique_fd source_fd(::openat(source.dirfd, source.name,
                               O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_follow_open_flag(follow)));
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
  return source_fd.release();
}

// The source opened for reading: the descriptor its probe opened (`held`,
// the file of the probe already), or opened now and checked; a fifo put in
// its place is not waited on. Returns the descriptor, or -1 after
// reporting.
int open_source(const place& source, const place& dest, const struct stat& probed, bool follow,
                unique_fd& held, struct stat& opened) {
  if (held.valid()) opened = probed;
  unique_fd source_fd(held.valid() ? held.release()
                                   : open_probed(source, dest, probed, follow, opened));
  if (!source_fd.valid()) return -1;
  // O_NONBLOCK does nothing to a regular file; a fifo or a device has it
  // cleared, and as the one status flag the open set that F_SETFL changes,
  // setting none clears it without asking for the others first.
  if (!S_ISREG(opened.st_mode) && ::fcntl(source_fd.get(), F_SETFL, 0) != 0) {
    report_error(0, errno, "cannot open %s for reading", quote_name(source.shown));
    return -1;
  }
  // The fifo the probe found is waited on, as a blocking open would: until
  // a writer has come and written or gone.
  if (S_ISFIFO(opened.st_mode) && !wait_for_writer(source_fd.get())) {
    if (!copy_interrupted()) report_error(0, errno, "reading %s", quote_name(source.shown));
    return -1;
  }
  return source_fd.release();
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

// Moves the destination's position over `count` bytes of hole. False
// after reporting.
bool seek_over_hole(int dest_fd, const char* dest, off_t count, data_progress& progress) {
  if (::lseek(dest_fd, count, SEEK_CUR) < 0) {
    report_error(0, errno, "cannot lseek %s", quote_name(dest));
    return false;
  }
  progress.last_was_hole = true;
  return true;
}

// Writes the `count` bytes read at `at`, turning all-zero blocks into holes.
// Blocks are cut at multiples of copy_block_size of the source, as reads of
// one block each would cut them; runs of like blocks share one call. False
// after reporting (an interrupted copy is not reported).
bool place_data(int dest_fd, const char* dest, char* at, std::size_t count,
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
      if (!seek_over_hole(dest_fd, dest, static_cast<off_t>(run), progress)) return false;
    } else {
      if (write_all(dest_fd, at + done, run) < 0) {
        if (copy_interrupted()) return false;
        report_error(0, errno, "writing %s", quote_name(dest));
        return false;
      }
      progress.last_was_hole = false;
    }
    done += run;
  }
  return true;
}

// The outcome of looking for the source's next data.
enum class hole_skip { skipped_or_none, unsupported, failed };

// Skips, in source and destination alike, the whole blocks from the current
// block-aligned position that lie inside a hole of the source: they would
// read as zero blocks. A block only partly in the hole is left to be read.
[[nodiscard]] hole_skip skip_source_hole(int source_fd, int dest_fd, const char* source,
                                         const char* dest, data_progress& progress) {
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
  if (!seek_over_hole(dest_fd, dest, skip, progress)) return hole_skip::failed;
  progress.total += skip;
  progress_add_bytes(static_cast<std::size_t>(skip));
  return hole_skip::skipped_or_none;
}

// How far moving the data inside the system got.
enum class sent { to_the_end, partly, interrupted };

// No bound on the bytes a copy moves: up to the source's end.
constexpr off_t no_limit = std::numeric_limits<off_t>::max();

// Moves the data with send_file_data in large chunks from the current
// positions on, until `limit` bytes are moved, the source ends or a call
// fails; `moved` counts the bytes moved. The caller reads and writes the
// rest itself, so that a real failure is met, and reported, by read or
// write. A call that moves less than it was asked for goes on from where
// it stopped, unless the bytes moved reach `expected`: the end has been
// met, and no call is made to be told so.
[[nodiscard]] sent send_data(int source_fd, int dest_fd, off_t expected, off_t limit,
                             off_t& moved) {
  for (;;) {
    if (moved >= limit) return sent::to_the_end;
    const auto wanted = static_cast<std::size_t>(
        std::min(static_cast<off_t>(send_chunk_size), limit - moved));
    const ssize_t count = send_file_data(dest_fd, source_fd, wanted);
    if (copy_interrupted()) return sent::interrupted;
    if (count == 0) return sent::to_the_end;
    if (count < 0) return sent::partly;
    progress_add_bytes(static_cast<std::size_t>(count));
    moved += count;
    if (static_cast<std::size_t>(count) < wanted && moved == expected) return sent::to_the_end;
  }
}

// Stores the `count` bytes just read: holes for all-zero blocks when they
// are made, else written as they are. False after reporting (an
// interrupted copy is not reported).
bool store_read(int dest_fd, const char* dest, char* buffer, std::size_t count, bool make_holes,
                data_progress& progress) {
  if (make_holes) return place_data(dest_fd, dest, buffer, count, progress);
  if (write_all(dest_fd, buffer, count) < 0) {
    if (!copy_interrupted()) report_error(0, errno, "writing %s", quote_name(dest));
    return false;
  }
  progress.last_was_hole = false;
  return true;
}

// Reads the source to its end, or up to the offset `end`, and stores what
// it read. Holes are looked for at the start and wherever the data read so
// far ended in zeros. False after reporting (an interrupted copy
// is not reported).
bool read_and_store(char* buffer, int source_fd, int dest_fd, const char* source, const char* dest,
                    bool make_holes, bool source_is_regular, off_t end, data_progress& progress) {
  const std::size_t read_size = source_is_regular ? bulk_read_size : copy_block_size;
  bool holes_findable = make_holes && source_is_regular;
  bool look_for_hole = holes_findable;
  for (;;) {
    if (progress.total >= end) return true;
    if (look_for_hole && progress.total % static_cast<off_t>(copy_block_size) == 0) {
      switch (skip_source_hole(source_fd, dest_fd, source, dest, progress)) {
        case hole_skip::skipped_or_none: break;
        case hole_skip::unsupported: holes_findable = false; break;
        case hole_skip::failed: return false;
      }
    }
    const auto wanted = static_cast<std::size_t>(
        std::min(static_cast<off_t>(read_size), end - progress.total));
    const ssize_t count = read_retrying(source_fd, buffer, wanted);
    if (copy_interrupted()) return false;
    if (count < 0) {
      report_error(0, errno, "reading %s", quote_name(source));
      return false;
    }
    if (count == 0) return true;
    const auto size = static_cast<std::size_t>(count);
    progress.total += count;
    if (!store_read(dest_fd, dest, buffer, size, make_holes, progress)) return false;
    look_for_hole = holes_findable && progress.last_was_hole;
    if (copy_interrupted()) return false;
    progress_add_bytes(size);
  }
}

// Gives a destination whose data ended in a hole its full length: a seek
// alone does not lengthen the file, so a byte is written at the end and cut
// off again. False after reporting.
bool end_after_hole(int dest_fd, const char* dest, const data_progress& progress) {
  if (!progress.last_was_hole) return true;
  static const char zero = 0;
  if (write_all(dest_fd, &zero, 1) < 0 || ::ftruncate(dest_fd, progress.total) != 0) {
    report_error(0, errno, "writing %s", quote_name(dest));
    return false;
  }
  return true;
}

// The bytes of the source into the destination: moved inside the system
// where every block is written anyway, else read and stored. False after
// reporting (an interrupted copy is not reported).
bool move_data(char* buffer, int source_fd, int dest_fd, const char* source, const char* dest,
               bool make_holes, bool source_is_regular, off_t source_size) {
  data_progress progress;
  // An empty source is asked once, by the cheaper read.
  if (!make_holes && source_is_regular && source_size > 0) {
    switch (send_data(source_fd, dest_fd, source_size, no_limit, progress.total)) {
      case sent::to_the_end: return true;
      case sent::interrupted: return false;
      case sent::partly: break;
    }
  }
  if (!read_and_store(buffer, source_fd, dest_fd, source, dest, make_holes, source_is_regular,
                      no_limit, progress))
    return false;
  return end_after_hole(dest_fd, dest, progress);
}

// Whether the file system keeps fewer blocks for a regular file than its
// length needs: it has holes. (st_blocks counts 512-byte units.)
bool has_holes(const struct stat& status) {
  return S_ISREG(status.st_mode) && static_cast<off_t>(status.st_blocks) * 512 < status.st_size;
}

// Moves the bytes from offset `from` up to `to` of the source to the same
// offsets of the destination: inside the system as far as that goes, the
// rest read and written. `end` is where it stopped, short of `to` only when
// the source ended first. False after reporting (an interrupted
// copy is not reported).
bool copy_region(char* buffer, int source_fd, int dest_fd, const char* source, const char* dest,
                 off_t from, off_t to, off_t& end) {
  if (::lseek(source_fd, from, SEEK_SET) < 0) {
    report_error(0, errno, "reading %s", quote_name(source));
    return false;
  }
  if (::lseek(dest_fd, from, SEEK_SET) < 0) {
    report_error(0, errno, "cannot lseek %s", quote_name(dest));
    return false;
  }
  data_progress progress;
  progress.total = from;
  off_t moved = 0;
  switch (send_data(source_fd, dest_fd, to - from, to - from, moved)) {
    case sent::to_the_end: end = from + moved; return true;
    case sent::interrupted: return false;
    case sent::partly: break;
  }
  progress.total += moved;
  if (!read_and_store(buffer, source_fd, dest_fd, source, dest, false, true, to, progress))
    return false;
  end = progress.total;
  return true;
}

// How copying a source with holes region by region ended.
enum class regions { copied, unsupported, failed };

// The length of the open source now, or `known` when it cannot be had.
off_t current_size(int source_fd, off_t known) {
  struct stat now;
  return ::fstat(source_fd, &now) == 0 ? now.st_size : known;
}

// The data of a source with holes, region by region as SEEK_DATA and
// SEEK_HOLE find them, each at its own offset in the destination, whose
// length is set at the end: every hole, a last one too, stays a hole, and
// no byte is read to find them. The first `source_size` bytes are copied,
// fewer when the source is cut short meanwhile: the copy then ends where the
// source ends, or where the data already copied ends. `unsupported`, before
// anything is written, where the file system cannot tell where its data
// lies.
[[nodiscard]] regions copy_data_regions(char* buffer, int source_fd, int dest_fd,
                                        const char* source, const char* dest, off_t source_size) {
  off_t at = 0;
  while (at < source_size) {
    const off_t data = ::lseek(source_fd, at, SEEK_DATA);
    // Nothing but hole up to the end, or the source now ends before `at`.
    if (data < 0 && errno == ENXIO) {
      source_size = std::max(at, std::min(source_size, current_size(source_fd, source_size)));
      break;
    }
    if (data < 0 && at == 0) return regions::unsupported;
    const off_t hole = data < 0 ? -1 : ::lseek(source_fd, data, SEEK_HOLE);
    if (hole < 0) {
      report_error(0, errno, "reading %s", quote_name(source));
      return regions::failed;
    }
    if (data >= source_size) break;
    progress_add_bytes(static_cast<std::size_t>(data - at));
    const off_t to = std::min(hole, source_size);
    off_t end = to;
    if (!copy_region(buffer, source_fd, dest_fd, source, dest, data, to, end))
      return regions::failed;
    at = end;
    if (end < to) source_size = end;
  }
  if (source_size > at) progress_add_bytes(static_cast<std::size_t>(source_size - at));
  if (::ftruncate(dest_fd, source_size) != 0) {
    report_error(0, errno, "writing %s", quote_name(dest));
    return regions::failed;
  }
  return regions::copied;
}

// The data of a regular file shared with the destination in one request,
// where the settings allow it: the copy then holds the source's blocks,
// holes included. Refused clones leave the destination as it was.
enum class cloned { yes, refused, failed };

// Whether a clone that failed with `error` was refused before it changed
// the destination.
bool refused_untouched(int error) {
  return error == EXDEV || error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS ||
         error == EINVAL;
}

// `untouched` is set when a clone under --reflink=always is refused and
// leaves the destination as it was: a present one was not emptied for it.
[[nodiscard]] cloned clone_data(int source_fd, int dest_fd, const char* source, const char* dest,
                                const copy_settings& settings, const struct stat& opened,
                                const device_pair& devices, data_copy_memory& memory,
                                bool& untouched) {
  if (!S_ISREG(opened.st_mode) || settings.reflink_mode == reflink_never ||
      settings.sparse_mode != sparse_auto)
    return cloned::refused;
  if (settings.reflink_mode == reflink_auto && memory.known_not_to_clone(devices))
    return cloned::refused;
  if (clone_file_data(dest_fd, source_fd) == 0) {
    // A present destination longer than the source keeps its tail.
    if (settings.reflink_mode == reflink_always && ::ftruncate(dest_fd, opened.st_size) != 0) {
      report_error(0, errno, "writing %s", quote_name(dest));
      return cloned::failed;
    }
    progress_add_bytes(static_cast<std::size_t>(opened.st_size));
    return cloned::yes;
  }
  const int error = errno;
  memory.note_refusal(devices, error);
  if (settings.reflink_mode != reflink_always) return cloned::refused;
  untouched = refused_untouched(error);
  report_error(0, error, "cannot clone %s into %s", quote_name_in_slot(0, source),
               quote_name_in_slot(1, dest));
  return cloned::failed;
}

// Empties a present regular destination that --reflink=always kept whole
// for a clone, when the source is not cloned but copied. False after
// reporting.
bool emptied_for_data(int dest_fd, const char* dest) {
  struct stat status;
  if (::fstat(dest_fd, &status) == 0 && !S_ISREG(status.st_mode)) return true;
  if (::ftruncate(dest_fd, 0) == 0) return true;
  report_error(0, errno, "writing %s", quote_name(dest));
  return false;
}

// The data of `source` (its status `opened`) into `dest`: a clone where one
// can be had; by default the data regions of a source with holes; else the
// bytes. False after reporting, with `untouched` set when the destination
// was left as it was.
bool give_data(char* buffer, int source_fd, int dest_fd, const char* source, const char* dest,
               const copy_settings& settings, const struct stat& opened, const device_pair& devices,
               data_copy_memory& memory, bool& untouched) {
  switch (
      clone_data(source_fd, dest_fd, source, dest, settings, opened, devices, memory, untouched)) {
    case cloned::yes: return true;
    case cloned::failed: return false;
    case cloned::refused: break;
  }
  if (settings.reflink_mode == reflink_always && !emptied_for_data(dest_fd, dest)) return false;
  if (settings.sparse_mode == sparse_auto && has_holes(opened)) {
    switch (copy_data_regions(buffer, source_fd, dest_fd, source, dest, opened.st_size)) {
      case regions::copied: return true;
      case regions::failed: return false;
      case regions::unsupported: break;
    }
  }
  return move_data(buffer, source_fd, dest_fd, source, dest, settings.sparse_mode == sparse_always,
                   S_ISREG(opened.st_mode), opened.st_size);
}

// Gives a destination that stays after a failed copy the time of the
// epoch, through its descriptor: no later -u run takes it for a current
// copy.
void mark_unfinished(int dest_fd, const char* dest) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  if (::futimens(dest_fd, times) != 0)
    report_error(0, errno, "setting times for %s", quote_name(dest));
}

// The status of the file just opened as the destination, which records it
// for what comes after its data: the file an interrupted copy may remove
// (`created`: this run made it) and, for a source with further names, the
// copy later links are made to (even when its data fails). False after
// reporting that the status cannot be had.
bool made_file_noted(int dest_fd, const char* dest, bool created, bool in_private_dir,
                     const struct stat& source_status, copied_sources& copied) {
  // Made exclusively where only this run can replace it: while its name
  // holds a file, that file is this one, and only a file with further names
  // needs its identity.
  if (created && in_private_dir && source_status.st_nlink <= 1) {
    note_destination_created_alone();
    return true;
  }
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
  if (source_status.st_nlink > 1) copied.note_copy_made(made);
  return true;
}

// Whether the copy of an empty source may be made without a descriptor:
// a new file in a directory the walk holds, of a regular source with no
// further names, where the mode it is made with is all it gets and no clone
// is demanded. Nothing is written into it and nothing is set on it later,
// so no one's planting at the name can matter.
bool may_be_made_empty(const node_state& node, const copy_settings& settings,
                       const struct stat& opened) {
  return node.dest_absent && node.source.below_operand() && node.dest.below_operand() &&
         S_ISREG(opened.st_mode) && opened.st_size == 0 && opened.st_nlink <= 1 &&
         !creation_is_narrowed(settings) && !settings.keep_times &&
         settings.reflink_mode != reflink_always;
}

// Makes the copy of a source that is empty as a regular file with mknodat,
// which creates exclusively, as an exclusive open does, without opening
// what it made: a file the size of which says nothing (as in /proc) is
// asked for one byte first. False, nothing made, for a source with bytes
// or a read that fails, and when the file cannot be made so: the usual
// copy then meets and reports whatever stopped this.
bool made_empty(int source_fd, const place& dest, mode_t creation_mode, char* buffer) {
  return ::pread(source_fd, buffer, 1, 0) == 0 &&
         ::mknodat(dest.dirfd, dest.name, S_IFREG | (creation_mode & all_mode_bits), 0) == 0;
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

char* data_copy_memory::buffer() {
  if (buffer_ == nullptr) {
    void* block = nullptr;
    const std::size_t size = bulk_read_size + zero_test_spare;
    if (posix_memalign(&block, copy_block_size, size) != 0) out_of_memory();
    buffer_.reset(static_cast<char*>(std::memset(block, 0, size)));
  }
  return buffer_.get();
}

bool data_copy_memory::known_not_to_clone(const device_pair& devices) const {
  for (const device_pair& pair : never_clone_)
    if (pair.source == devices.source && pair.dest == devices.dest) return true;
  return false;
}

void data_copy_memory::note_refusal(const device_pair& devices, int error) {
  const bool whole_file_system = error == EXDEV || error == EOPNOTSUPP || error == ENOTTY ||
                                 error == ENOSYS;
  if (whole_file_system && devices.dest != 0 && !known_not_to_clone(devices))
    never_clone_.push_back(devices);
}

data_copy copy_file_data(node_state& node, const copy_settings& settings, mode_t creation_mode,
                         copy_run& run, unique_fd& source_out, unique_fd& dest_out) {
  const place& source = node.source;
  const place& dest = node.dest;
  struct stat opened;
  unique_fd source_fd(
      open_source(source, dest, node.source_status, node.follow, node.source_fd, opened));
  if (!source_fd.valid()) return data_copy::failed;

  // Made before the destination is touched: running out of memory then
  // ends the run with the destination still in place.
  char* const buffer = run.data.buffer();
  if (may_be_made_empty(node, settings, opened) &&
      made_empty(source_fd.get(), dest, creation_mode, buffer)) {
    source_out = std::move(source_fd);
    return data_copy::complete;
  }
  bool given = false;
  bool untouched = false;
  unique_fd dest_fd(open_destination(dest, node.dest_status, source.shown, source_fd.get(), opened,
                                     settings, creation_mode, node.dest_absent, node.moved));
  if (dest_fd.valid() && made_file_noted(dest_fd.get(), dest.shown, node.dest_absent,
                                         node.dest_dir_private, node.source_status, run.copied)) {
    const device_pair devices{opened.st_dev, dest.dirfd == AT_FDCWD ? 0 : dest.dir_device};
    given = give_data(buffer, source_fd.get(), dest_fd.get(), source.shown, dest.shown, settings,
                      opened, devices, run.data, untouched);
  }
  if (given) {
    source_out = std::move(source_fd);
    dest_out = std::move(dest_fd);
    return data_copy::open;
  }
  // A present file a refused clone left as it was is neither named nor dated.
  if (dest_fd.valid() && !(untouched && !node.dest_absent)) {
    const int error = errno;
    struct stat written;
    const bool regular = ::fstat(dest_fd.get(), &written) != 0 || S_ISREG(written.st_mode);
    undo_failed_data(dest_fd.get(), dest.shown, node.dest_absent, regular, error);
  }
  if (dest_fd.valid() && dest_fd.close_now() != 0)
    report_error(0, errno, "closing %s", quote_name(dest.shown));
  if (source_fd.close_now() != 0) report_error(0, errno, "closing %s", quote_name(source.shown));
  return data_copy::failed;
}

void undo_failed_data(int dest_fd, const char* dest, bool created, bool regular, int error) {
  // A device or fifo written as it is holds no copy to mistake.
  if (!regular) return;
  const bool interrupted = copy_interrupted();
  if (created && !interrupted && remove_created_destination() == created_removal::removed) return;
  if (dest_fd >= 0) mark_unfinished(dest_fd, dest);
  if (!created && !interrupted)
    report_error(0, error, "%s was partly overwritten", quote_name(dest));
}

bool close_source(unique_fd& source_fd, const char* source) {
  if (source_fd.close_now() == 0) return true;
  report_error(0, errno, "closing %s", quote_name(source));
  return false;
}

bool close_destination(unique_fd& dest_fd, const char* dest) {
  if (dest_fd.close_now() == 0) return true;
  report_error(0, errno, "closing %s", quote_name(dest));
  return false;
}
