// An owned directory stream of the copy engine.
#pragma once

#include <dirent.h>

#include <cerrno>

// Closed on every path; a caller that needs the close's result closes it
// explicitly. A close in the destructor keeps errno, which may still be
// about to be reported.
class dir_stream {
 public:
  explicit dir_stream(const char* name) : stream_(opendir(name)) {}
  dir_stream(const dir_stream&) = delete;
  dir_stream& operator=(const dir_stream&) = delete;
  ~dir_stream() {
    if (stream_ != nullptr) {
      const int saved = errno;
      closedir(stream_);
      errno = saved;
    }
  }
  // Null when the directory could not be opened (errno set).
  DIR* get() const { return stream_; }
  // 0, or -1 with errno set.
  int close() {
    DIR* stream = stream_;
    stream_ = nullptr;
    return closedir(stream);
  }

 private:
  DIR* stream_;
};
