// The removal walk's directory listings, one per level being emptied.
#include "erado/listing.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "erado/dir_stack.hpp"
#include "support/error.hpp"

namespace {

// Bytes read at a time: a kept level holds this much, so it is smaller
// than a directory stream's own buffer.
constexpr std::size_t listing_buffer_size = 8 * 1024;

mode_t listed_type_bits(unsigned char type) {
  switch (type) {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
  }
}

}  // namespace

level_listing::level_listing(removal_run& run, int entered)
    : run_(run), fd_(entered), entered_unused_(entered >= 0), above_(run.innermost) {
  run_.innermost = this;
}

level_listing::~level_listing() {
  if (fd_ >= 0) ::close(fd_);
  run_.innermost = above_;
}

bool level_listing::open(removal_status& status) {
  at_ = filled_ = 0;
  if (buffer_ == nullptr) buffer_ = std::make_unique<char[]>(listing_buffer_size);
  if (entered_unused_) {
    entered_unused_ = false;
    return true;
  }
  if (fd_ >= 0) {
    // Read again from the start, for what appeared meanwhile.
    if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
    ::close(fd_);
    fd_ = -1;
  }
  // A failure that sets no errno is then not taken for a vanished directory.
  errno = 0;
  fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ >= 0) return true;
  if (errno == ENOENT && run_.options.force) return false;
  int saved_errno = errno;
  report_error(0, saved_errno, "cannot open directory %s", run_.path.quoted_display_name("."));
  status = removal_failed;
  return false;
}

const listed_entry* level_listing::next() {
  if (at_ >= filled_) {
    const ssize_t got = ::getdents64(fd_, buffer_.get(), listing_buffer_size);
    if (got <= 0) return nullptr;
    filled_ = static_cast<std::size_t>(got);
    at_ = 0;
  }
  const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
  at_ += record->d_reclen;
  current_ = listed_entry{record->d_name, record->d_type};
  return &current_;
}

void level_listing::close(removal_status& status) {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) == 0) return;
  int saved_errno = errno;
  report_error(0, saved_errno, "closing directory %s", run_.path.quoted_display_name("."));
  status = removal_failed;
}

void level_listing::close_above(removal_status& status) {
  if (above_ == nullptr || above_->fd_ < 0) return;
  const int fd = above_->fd_;
  above_->fd_ = -1;
  above_->entered_unused_ = false;
  // Only the levels that keep their listings keep a buffer.
  above_->buffer_.reset();
  if (::close(fd) == 0) return;
  int saved_errno = errno;
  report_error(0, saved_errno, "%s", run_.path.quoted_display_name("."));
  status = removal_failed;
}

void entry_spec_from_listing(entry_spec& entry, const char* name, unsigned char type) {
  entry_spec_from_name(entry, name);
  // A placeholder, never compared: have_identity stays clear, so the
  // identity is read before a directory is entered.
  entry.inode = 1;
  if (mode_t bits = listed_type_bits(type); bits != 0) {
    entry.mode = bits;
    entry.have_filetype_mode = true;
  }
}
