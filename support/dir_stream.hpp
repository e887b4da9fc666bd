// An owned directory stream, opened by name or on a directory descriptor.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Closed on every path; a caller that needs the close's result closes it
// explicitly. A close in the destructor keeps errno, which may still be
// about to be reported.
class dir_stream {
 public:
  // No stream.
  dir_stream() = default;
  explicit dir_stream(const char* name) : stream_(opendir(name)) {}
  // A stream on a duplicate of `directory_fd`, so the caller's descriptor
  // stays its own and open. Starts at the beginning of the listing.
  static dir_stream on_descriptor(int directory_fd) {
    dir_stream stream;
    const int copy = ::fcntl(directory_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return stream;
    stream.stream_ = fdopendir(copy);
    if (stream.stream_ == nullptr) {
      const int saved = errno;
      ::close(copy);
      errno = saved;
      return stream;
    }
    rewinddir(stream.stream_);
    return stream;
  }
  dir_stream(const dir_stream&) = delete;
  dir_stream& operator=(const dir_stream&) = delete;
  dir_stream(dir_stream&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  // Closes the one held, as the destructor does, and takes `other`'s.
  dir_stream& operator=(dir_stream&& other) noexcept {
    if (this != &other) {
      discard();
      stream_ = other.stream_;
      other.stream_ = nullptr;
    }
    return *this;
  }
  ~dir_stream() { discard(); }
  // Null when the directory could not be opened (errno set).
  DIR* get() const { return stream_; }
  // 0, or -1 with errno set.
  [[nodiscard]] int close() {
    DIR* stream = stream_;
    stream_ = nullptr;
    return closedir(stream);
  }

 private:
  void discard() {
    if (stream_ != nullptr) {
      const int saved = errno;
      closedir(stream_);
      errno = saved;
    }
  }
  DIR* stream_ = nullptr;
};
