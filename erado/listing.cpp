// The removal walk's open directory listing.
#include "erado/listing.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "erado/dir_stack.hpp"
#include "support/dir_stream.hpp"
#include "support/error.hpp"

namespace {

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

bool open_current_listing(removal_run& run, removal_status& status) {
  // A failure that sets no errno is then not taken for a vanished directory.
  errno = 0;
  run.listing = dir_stream(".");
  if (run.listing.get() != nullptr) return true;
  if (errno == ENOENT && run.options.force) return false;
  int saved_errno = errno;
  report_error(0, saved_errno, "cannot open directory %s", run.path.quoted_display_name("."));
  status = removal_failed;
  return false;
}

bool listing_is_open(const removal_run& run) { return run.listing.get() != nullptr; }

const dirent* next_listed_entry(removal_run& run) { return readdir(run.listing.get()); }

void close_open_listing(removal_run& run, listing_owner whose, removal_status& status) {
  if (run.listing.get() == nullptr || run.listing.close() == 0) return;
  int saved_errno = errno;
  if (whose == listing_owner::level_above)
    report_error(0, saved_errno, "%s", run.path.quoted_display_name("."));
  else
    report_error(0, saved_errno, "closing directory %s", run.path.quoted_display_name("."));
  status = removal_failed;
}

void entry_spec_from_listing(entry_spec& entry, const char* name, unsigned char type) {
  entry_spec_from_name(entry, name);
  // A placeholder, never compared: have_identity stays clear, so the
  // identity is read by lstat before a directory is entered.
  entry.inode = 1;
  if (mode_t bits = listed_type_bits(type); bits != 0) {
    entry.mode = bits;
    entry.have_filetype_mode = true;
  }
}
