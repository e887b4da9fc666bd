#include "dupo/copy_data.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

// A descriptor closed on every path that did not close it explicitly.
class owned_descriptor {
 public:
  explicit owned_descriptor(int descriptor) : descriptor_(descriptor) {}
  owned_descriptor(const owned_descriptor&) = delete;
  owned_descriptor& operator=(const owned_descriptor&) = delete;
  ~owned_descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  // Closes now, so that the caller can report a failed close.
  int close_now() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

ssize_t read_retrying(int descriptor, char* buffer, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(descriptor, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

int create_exclusively(const char* dest, mode_t creation_mode) {
  return ::open(dest, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation_mode & 07777);
}

// Opens the destination for writing, creating or truncating it. Returns
// the descriptor, or -1 after reporting.
int open_destination(const char* dest, const copy_settings& settings, mode_t creation_mode,
                     bool& dest_absent) {
  int descriptor;
  if (dest_absent) {
    descriptor = create_exclusively(dest, creation_mode);
  } else {
    descriptor = ::open(dest, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0 && settings.remove_after_failed_open) {
      if (::unlink(dest) != 0) {
        report_error(0, errno, "cannot remove %s", quote_name(dest));
        return -1;
      }
      dest_absent = true;
      descriptor = create_exclusively(dest, creation_mode);
    }
  }
  if (descriptor < 0) report_error(0, errno, "cannot create regular file %s", quote_name(dest));
  return descriptor;
}

// The read loop and the end of a file that ends in a hole. Returns 0, or
// -1 after reporting.
int move_data(int source_fd, int dest_fd, const char* source, const char* dest, bool make_holes) {
  // Obtained for the sake of the call sequence; sparseness is not judged
  // from it.
  struct stat dest_status;
  if (::fstat(dest_fd, &dest_status) != 0) {
    report_error(0, errno, "cannot fstat %s", quote_name(dest));
    return -1;
  }

  // Zeroed once, so the zero test never reads an indeterminate byte.
  const std::unique_ptr<char[]> buffer(new char[copy_block_size + zero_test_spare]());
  off_t total = 0;
  bool last_was_hole = false;
  for (;;) {
    const ssize_t count = read_retrying(source_fd, buffer.get(), copy_block_size);
    if (count < 0) {
      report_error(0, errno, "reading %s", quote_name(source));
      return -1;
    }
    if (count == 0) break;
    const auto size = static_cast<std::size_t>(count);
    total += count;
    if (make_holes && block_is_zero(buffer.get(), size)) {
      if (::lseek(dest_fd, count, SEEK_CUR) < 0) {
        report_error(0, errno, "cannot lseek %s", quote_name(dest));
        return -1;
      }
      last_was_hole = true;
    } else {
      if (write_all(dest_fd, buffer.get(), size) < 0) {
        report_error(0, errno, "writing %s", quote_name(dest));
        return -1;
      }
      last_was_hole = false;
    }
  }

  // A seek alone does not lengthen the file: write a byte at the end so the
  // length comes out right, then cut that byte off again.
  if (last_was_hole) {
    static const char zero = 0;
    if (write_all(dest_fd, &zero, 1) < 0 || ::ftruncate(dest_fd, total) != 0) {
      report_error(0, errno, "writing %s", quote_name(dest));
      return -1;
    }
  }
  return 0;
}

}  // namespace

ssize_t write_all(int descriptor, const char* bytes, std::size_t count) {
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(descriptor, bytes + written, count - written);
    if (n < 0) {
      if (errno == EINTR) continue;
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

int copy_file_data(const char* source, const char* dest, const copy_settings& settings,
                   mode_t creation_mode, bool& dest_absent) {
  owned_descriptor source_fd(::open(source, O_RDONLY | O_CLOEXEC));
  if (!source_fd.valid()) {
    // The probe found the source a moment ago, so a source gone by now is
    // reported as one file under both names.
    if (errno == ENOENT) {
      report_error(0, 0, "%s and %s are the same file", quote_name_in_slot(0, source),
                   quote_name_in_slot(1, dest));
    } else {
      report_error(0, errno, "cannot open %s for reading", quote_name(source));
    }
    return -1;
  }

  int result = -1;
  owned_descriptor dest_fd(open_destination(dest, settings, creation_mode, dest_absent));
  if (dest_fd.valid()) {
    result = move_data(source_fd.get(), dest_fd.get(), source, dest,
                       settings.sparse_mode == sparse_always);
    if (dest_fd.close_now() != 0) {
      report_error(0, errno, "closing %s", quote_name(dest));
      result = -1;
    }
  }
  if (source_fd.close_now() != 0) {
    report_error(0, errno, "closing %s", quote_name(source));
    result = -1;
  }
  return result;
}
