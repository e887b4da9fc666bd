// In-system data moves on a POSIX host with sendfile(2).
#include "platform/send_file.hpp"

#include <sys/sendfile.h>

ssize_t send_file_data(int dest_fd, int source_fd, std::size_t count) {
  return ::sendfile(dest_fd, source_fd, nullptr, count);
}
