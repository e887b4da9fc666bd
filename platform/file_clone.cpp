// Clones on Linux: one FICLONE request shares every block of the source.
#include "platform/file_clone.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>

int clone_file_data(int dest_fd, int source_fd) { return ::ioctl(dest_fd, FICLONE, source_fd); }
