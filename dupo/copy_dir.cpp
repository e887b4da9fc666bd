// Copying a directory source and its entries.
#include "dupo/copy_dir.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "dupo/dir_stream.hpp"
#include "dupo/inode_table.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/xalloc.hpp"

namespace {

constexpr std::size_t default_names_size = 512;

struct free_block {
  void operator()(char* block) const { std::free(block); }
};
// Consecutive NUL-terminated names, ended by an empty name.
using name_list = std::unique_ptr<char, free_block>;

// True when a directory of the chain being copied has the inode and device
// of `status`: a followed link has led back into it.
bool on_ancestor_chain(const struct stat& status, const ancestor_link* chain) {
  for (; chain != nullptr; chain = chain->next) {
    if (chain->inode_number == status.st_ino && chain->device_number == status.st_dev) {
      return true;
    }
  }
  return false;
}

// All names of directory `name` but "." and "..", in the order the
// directory yields them. The buffer starts at `size_hint` bytes (512 when
// not positive) and doubles as needed. Returns null with errno set when the
// directory cannot be opened, read or closed.
name_list read_dir_names(const char* name, off_t size_hint) {
  dir_stream stream(name);
  if (stream.get() == nullptr) {
    return nullptr;
  }
  std::size_t capacity = size_hint > 0 ? static_cast<std::size_t>(size_hint) : default_names_size;
  name_list names(static_cast<char*>(alloc_or_die(capacity)));
  std::size_t used = 0;
  for (;;) {
    errno = 0;
    const struct dirent* entry = readdir(stream.get());
    if (entry == nullptr) {
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) {
      continue;
    }
    std::size_t length = std::strlen(entry->d_name) + 1;
    // Room for this name and the closing empty name.
    while (capacity - used < length + 1) {
      if (capacity > static_cast<std::size_t>(-1) / 2) {
        out_of_memory();
      }
      capacity *= 2;
      names.reset(static_cast<char*>(realloc_or_die(names.release(), capacity)));
    }
    std::memcpy(names.get() + used, entry->d_name, length);
    used += length;
  }
  if (errno != 0) {
    return nullptr;
  }
  if (stream.close() != 0) {
    return nullptr;
  }
  names.get()[used] = '\0';
  return names;
}

// Copies every entry of `source` into `dest`, each with the device of the
// source directory as its parent device. An entry that fails does not stop
// the others. Returns 0, or -1 when the directory could not be read or any
// entry failed.
int copy_dir_entries(const char* source, const char* dest, bool dest_absent,
                     const struct stat& source_status, const ancestor_link* chain,
                     const copy_settings& settings) {
  // Links found inside directories are copied as links even when those
  // named on the command line were followed.
  copy_settings private_settings = settings;
  if (private_settings.link_follow == follow_args) {
    private_settings.probe_status = link_status;
  }

  name_list names = read_dir_names(source, source_status.st_size);
  if (names == nullptr) {
    int error = errno;
    report_error(0, error, "cannot access %s", quote_name(source));
    return -1;
  }

  bool failed = false;
  for (const char* name = names.get(); *name != '\0'; name += std::strlen(name) + 1) {
    std::string child_source = join_path(source, name);
    std::string child_dest = join_path(dest, name);
    if (copy_node(child_source.c_str(), child_dest.c_str(), dest_absent, source_status.st_dev,
                  chain, private_settings) != 0) {
      failed = true;
    }
  }
  return failed ? -1 : 0;
}

}  // namespace

dir_outcome copy_directory(const char* source, const char* dest, const struct stat& source_status,
                           bool dest_absent, dev_t parent_device, const ancestor_link* chain,
                           const copy_settings& settings) {
  if (on_ancestor_chain(source_status, chain)) {
    report_error(0, 0, "cannot copy cyclic symbolic link %s", quote_name(source));
    return dir_outcome::fail_with_undo;
  }

  const ancestor_link link{chain, source_status.st_ino, source_status.st_dev};

  if (dest_absent) {
    // Owner rwx while the entries are copied in; the attribute step gives
    // the final mode afterwards. The creation mask is 0, so this is the mode.
    mode_t mode = (source_status.st_mode & settings.keep_mask & all_mode_bits) | S_IRWXU;
    if (mkdir(dest, mode) != 0) {
      int error = errno;
      report_error(0, error, "cannot create directory %s", quote_name(dest));
      return dir_outcome::fail_with_undo;
    }
    if (note_created(dest) != 0) {
      return dir_outcome::fail_with_undo;
    }
    if (settings.report_actions) {
      clear_status_line();
      std::printf("%s -> %s\n", quote_name_in_slot(0, source), quote_name_in_slot(1, dest));
    }
  }

  if (settings.same_device_only && parent_device != 0 && source_status.st_dev != parent_device) {
    return dir_outcome::done;
  }

  if (copy_dir_entries(source, dest, dest_absent, source_status, &link, settings) != 0) {
    return dir_outcome::attributes_after_failure;
  }
  return dir_outcome::attributes;
}
