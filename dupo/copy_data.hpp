// Moving the bytes of one source file into a destination regular file,
// keeping the holes of a source that has them, or turning all-zero blocks
// into holes when the settings ask for it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dupo/node_state.hpp"
#include "dupo/settings.hpp"
#include "support/unique_fd.hpp"

// The unit of the all-zero test and of hole placement, and the size of each
// read from a source that is not a regular file.
constexpr std::size_t copy_block_size = 4096;
// Bytes asked for by one read from a regular file: many blocks at a time.
// Regular files yield whole blocks up to their end, so the blocks tested
// are the same as with one block per read.
constexpr std::size_t bulk_read_size = 32 * copy_block_size;
// Bytes asked for by one call that moves data inside the system: large,
// and small enough that an interrupt or the progress line is seen between
// two calls.
constexpr std::size_t send_chunk_size = 4 << 20;
// Room after the data for the zero test's sentinel word.
constexpr std::size_t zero_test_spare = sizeof(unsigned int);

// The file systems of a source and of its destination's directory (0 when
// not known).
struct device_pair {
  dev_t source = 0;
  dev_t dest = 0;
};

// What the data copy keeps from one file to the next: its one buffer, and
// the pairs of file systems that cannot clone between them at all (asking
// again for every file of a tree would cost a call each time). One per
// run, in its copy_run.
class data_copy_memory {
 public:
  // The buffer, made on first use: bulk_read_size bytes and the zero test's
  // spare. Page-aligned: the kernel copies into a buffer that starts just
  // past a page boundary at half the speed. Zeroed, so the zero test never
  // reads an indeterminate byte. Out of memory ends the run.
  [[nodiscard]] char* buffer();

  // Whether a refusal of the whole pair was noted.
  [[nodiscard]] bool known_not_to_clone(const device_pair& devices) const;
  // Remembers a refusal with `error` when it holds for the whole pair.
  void note_refusal(const device_pair& devices, int error);

 private:
  struct release {
    void operator()(char* block) const { std::free(block); }
  };
  std::unique_ptr<char, release> buffer_;
  std::vector<device_pair> never_clone_;
};

struct copy_run;

// Copies the data of `node.source` into `node.dest`, through the buffer
// of `run`. The source is opened without following a final
// link unless `node.follow`, and must still be the file of its probe
// (device, inode and type). The destination is opened by open_destination:
// a present one only when it still is the file of its probe and may be
// written, an absent one (`node.dest_absent`) created exclusively with
// `creation_mode`; with remove_after_failed_open one that cannot be opened
// is moved aside into `node.moved` and created anew, and `node.dest_absent`
// becomes true. A clone is taken where the settings allow one. By default
// (sparse_auto) a regular source that has holes (fewer blocks than its
// length needs) has only its data regions copied, as SEEK_DATA and
// SEEK_HOLE find them, and the destination's length set at the end. A
// regular source allows reads of many blocks and, when holes are made
// (sparse_always), skipping whole blocks that lie inside a hole of the
// source instead of reading them as zeros. Otherwise the data of a regular
// file is moved inside the system (send_file_data) as far as that goes,
// the rest read and written. A source with further names has the file made
// recorded in the run's record of copied sources as soon as it is open.
// An empty regular source below the operand whose new copy keeps nothing
// but the mode it is made with is made by name (mknodat) without opening
// the copy, once a read of one byte finds the source empty.
// Returns data_copy::open with both files still open, the source in
// `source_out` and the destination in `dest_out`, for the attribute step
// (close them with close_source and close_destination); data_copy::complete
// for an empty copy made so, with only the source open, in `source_out`,
// and no attribute step; or data_copy::failed after reporting the failure,
// both closed, and the destination undone by undo_failed_data. An
// interrupted copy (copy_interrupted) fails unreported.
enum class data_copy { open, complete, failed };
[[nodiscard]] data_copy copy_file_data(node_state& node, const copy_settings& settings,
                                       mode_t creation_mode, copy_run& run, unique_fd& source_out,
                                       unique_fd& dest_out);

// After the data copy into the destination `dest` (open as `dest_fd`, or
// -1 once closed) failed with `error`: no file that looks finished is left
// under its name (a destination that is not a `regular` file is left as it
// is). A file this run made (`created`) is removed through the
// copy's record of what it created (remove_created_destination); one that
// stays, a present file written in place or a new one that cannot be
// removed, gets the time of the epoch through its descriptor, so that no
// later -u run takes it for a current copy, and a present one is reported
// as "%s was partly overwritten" with `error`. An interrupted copy leaves
// the removal and the report to its undo.
void undo_failed_data(int dest_fd, const char* dest, bool created, bool regular, int error);

// Closes the source `copy_file_data` left open. Returns true, or false
// after reporting "closing %s".
[[nodiscard]] bool close_source(unique_fd& source_fd, const char* source);

// Closes the destination `copy_file_data` left open. Returns true, or false
// after reporting "closing %s".
[[nodiscard]] bool close_destination(unique_fd& dest_fd, const char* dest);

// Writes all `count` bytes, going on after short writes and EINTR (unless
// the copy was interrupted). Returns
// `count`, or -1 with errno set; a write that moves nothing without an error
// counts as ENOSPC.
ssize_t write_all(int descriptor, const char* bytes, std::size_t count);

// True when the first `count` bytes of `block` are all zero. Scans a word
// at a time up to a sentinel it stores at block[count].
// REQUIRES: `block` has room for count + zero_test_spare bytes, and the
// bytes after the sentinel up to that room are initialised.
//   ""           => true      "\0\0\0\0\0" => true
//   "\0\0\0\0\1" => false     "\1"         => false
bool block_is_zero(char* block, std::size_t count);
