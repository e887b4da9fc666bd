// The removal engine: operands and listed entries, directory walks, prompts.
#include "erado/remove.hpp"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "erado/dir_stack.hpp"
#include "erado/growing_stack.hpp"
#include "erado/skip_set.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/dir_stream.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/saved_dir.hpp"
#include "support/unique_fd.hpp"
#include "support/yesno.hpp"

namespace {

// The one directory stream open at any time: that of the deepest level that
// is reading. Entering a deeper level closes the one above.
dir_stream open_listing;

// Saved copies of entry names; the names a level still needs stay here
// until an ancestor level cuts the store back below them.
growing_stack name_store;

// Opens a directory to enter it without following a symbolic link. Only
// search permission is needed, as for changing into it by name.
const int enter_flags = search_only_open_flag | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

const char* shown(const char* name) { return quote_name(display_name(name)); }

void fill_from_status(entry_spec& entry, const struct stat& status) {
  entry.mode = status.st_mode;
  entry.inode = status.st_ino;
  entry.device = status.st_dev;
  entry.have_filetype_mode = 1;
  entry.have_permission_bits = 1;
  entry.have_identity = 1;
}

// Writes a question about `name` and reads the reply.
bool ask(const char* format, const char* name) {
  std::fprintf(stderr, format, tool_name, shown(name));
  return read_yes_no();
}

// Whether the write-protection questions apply to this run.
bool protection_prompts(const removal_options& options) {
  return !options.force && (options.interactive || options.stdin_is_tty);
}

bool write_protected(const char* name) { return effective_access(name, W_OK) != 0; }

// Makes directory `entry` current if it is still the directory that lstat
// examined; reports the refusal otherwise.
bool enter_directory(const entry_spec& entry) {
  unique_fd dir(open(entry.name, enter_flags));
  struct stat status;
  if (!dir.valid() || fstat(dir.get(), &status) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s", shown(entry.name));
    return false;
  }
  if (status.st_dev != entry.device || status.st_ino != entry.inode) {
    report_error(0, 0, "cannot change to directory %s: it was replaced after it was examined",
                 shown(entry.name));
    return false;
  }
  if (fchdir(dir.get()) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s", shown(entry.name));
    return false;
  }
  return true;
}

// Climbs back through ".." and confirms that it led to `parent`. Anything
// else leaves the walk in a directory it cannot trust, so the run ends.
void return_to_parent(const char* name, const struct stat& parent) {
  if (chdir("..") != 0) {
    int saved_errno = errno;
    report_error(1, saved_errno, "cannot change back to directory %s via `..'", shown(name));
  }
  struct stat now;
  if (lstat(".", &now) != 0 || now.st_dev != parent.st_dev || now.st_ino != parent.st_ino)
    report_error(1, 0,
                 "directory %s was moved while it was being emptied: `..' is no longer the "
                 "directory it was entered from; stopping",
                 shown(name));
}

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

void entry_spec_from_listing(entry_spec& entry, const char* name, unsigned char type) {
  entry_spec_from_name(entry, name);
  // A placeholder, never compared: have_identity stays clear, so the
  // identity is read by lstat before a directory is entered.
  entry.inode = 1;
  if (mode_t bits = listed_type_bits(type); bits != 0) {
    entry.mode = bits;
    entry.have_filetype_mode = 1;
  }
}

// Refuses operand `name`, after a diagnostic, when `status` is the root
// directory's. When the root cannot be examined nothing shows that it is
// not the root, so the operand is refused then too.
bool refuse_if_root(const struct stat& status, const char* name) {
  struct stat root;
  if (root_directory_status(&root) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot remove %s: cannot examine the root directory",
                 shown(name));
    return true;
  }
  if (status.st_dev != root.st_dev || status.st_ino != root.st_ino) return false;
  report_error(0, 0, "refusing to remove %s: it is the root directory", shown(name));
  return true;
}

// Whether a recursive run must refuse operand `name` because it is the root
// directory however it is spelled ("/", "//", a link to it), after a
// diagnostic. `entry`, when given, holds what lstat found, so that only a
// link needs another look. A name that cannot be examined is left to the
// steps that follow.
bool refuse_root_operand(const char* name, const entry_spec* entry) {
  struct stat named;
  if (entry != nullptr && S_ISDIR(entry->mode)) {
    named.st_dev = entry->device;
    named.st_ino = entry->inode;
  } else if ((entry != nullptr && !S_ISLNK(entry->mode)) || stat(name, &named) != 0) {
    return false;
  }
  return refuse_if_root(named, name);
}

removal_status worse(removal_status a, removal_status b) { return a > b ? a : b; }

// Closes the listing in the slot; false when closing failed.
bool close_listing() {
  return open_listing.close() == 0;
}

// Asks, where the options say so, whether to descend into directory
// `name`; true when the walk goes on.
bool agree_to_descend(const char* name, const removal_options& options) {
  if (protection_prompts(options) && write_protected(name))
    return ask("%s: directory %s is write protected; descend into it anyway? ", name);
  if (options.interactive) return ask("%s: descend into directory %s? ", name);
  return true;
}

// How the walk comes back from a directory it enters: through a saved
// working directory, or through ".." confirmed against the identity of the
// directory it came from.
class way_back {
 public:
  explicit way_back(bool by_saved_dir) : by_saved_dir_(by_saved_dir) {}
  way_back(const way_back&) = delete;
  way_back& operator=(const way_back&) = delete;
  ~way_back() {
    if (saved_) release_saved_dir(start_);
  }

  // Records where the walk stands before it enters `name`; false after a
  // diagnostic.
  bool prepare(const char* name) {
    if (by_saved_dir_) return saved_ = save_working_dir(start_);
    if (lstat(".", &parent_) == 0) return true;
    // Without the parent's identity the way back could not be confirmed.
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s", shown(name));
    return false;
  }

  // Goes back out of `name`. A way back that fails or cannot be confirmed
  // leaves the walk inside the tree, where the names of later operands mean
  // other files, so the run ends then.
  void take(const char* name) {
    if (!by_saved_dir_) {
      return_to_parent(name, parent_);
      return;
    }
    if (!return_to_saved_dir(start_)) std::exit(1);
    release_saved_dir(start_);
    saved_ = false;
  }

 private:
  bool by_saved_dir_;
  bool saved_ = false;
  saved_dir start_;
  struct stat parent_;
};

// The last steps for a directory whose entries are gone, or were meant to
// be (`entries_status`): the interactive question, the verbose line, rmdir.
removal_status remove_emptied_directory(const char* name, removal_status entries_status,
                                        const removal_options& options) {
  if (options.interactive) {
    std::fprintf(stderr, "%s: remove directory %s%s? ", tool_name, shown(name),
                 entries_status != removal_ok ? " (might be nonempty)" : "");
    if (!read_yes_no()) return removal_declined;
  }

  if (options.verbose) std::printf("removing the directory itself: %s\n", shown(name));

  if (rmdir(name) == 0) return entries_status;
  int saved_errno = errno;
  if (saved_errno == ENOENT && options.force) return entries_status;
  if (saved_errno == EINVAL && same_inode_names(".", name)) {
    report_error(0, 0, "cannot remove current directory %s", shown(name));
    return removal_failed;
  }
  report_error(0, saved_errno, "cannot remove directory %s", shown(name));
  return removal_failed;
}

// Reports a failed call on the working directory's listing with `format`
// (one %s for the directory's display name) and errno.
removal_status listing_failure(const char* format) {
  int saved_errno = errno;
  report_error(0, saved_errno, format, shown("."));
  return removal_failed;
}

// Opens the working directory's listing in the slot; false when it cannot
// be opened (a failure unless it has gone under -f).
bool open_current_listing(const removal_options& options, removal_status& status) {
  errno = 0;
  open_listing = dir_stream(".");
  if (open_listing.get() != nullptr) return true;
  if (!(errno == ENOENT && options.force)) status = listing_failure("cannot open directory %s");
  return false;
}

// Removes the entries of the open listing that `skipped` does not hold,
// each under a saved copy of its name; once anything has stayed, the names
// of the entries offered are added to `skipped`. True when a deeper level
// closed the listing, which must then be read again from the start.
bool read_current_listing(skip_set& skipped, removal_status& status,
                          const removal_options& options) {
  // A read error ends the listing like its end does.
  while (const dirent* listed = readdir(open_listing.get())) {
    if (is_dot_or_dot_dot(listed->d_name) || skipped.contains(listed->d_name)) continue;

    name_store.append(listed->d_name, std::strlen(listed->d_name) + 1);
    char* copy = name_store.finish();
    entry_spec entry;
    entry_spec_from_listing(entry, copy, listed->d_type);

    removal_status entry_status = remove_entry(entry, false, options);
    assert(VALID_STATUS(entry_status) && "VALID_STATUS (status)");
    status = worse(status, entry_status);
    if (status == removal_ok)
      name_store.cut_back(copy);
    else
      skipped.add(copy);

    if (open_listing.get() == nullptr) return true;
  }
  return false;
}

// Hands directory `entry` to remove_directory_tree, choosing the way back:
// an operand with a '/' is left through a saved working directory, since
// ".." of its last component need not be where it started. An operand with
// a drive prefix is removed from that drive's own current directory; the
// starting drive and directory are current again afterwards.
removal_status remove_directory_of(entry_spec& entry, bool is_operand,
                                   const removal_options& options) {
  bool restore_by_saved_dir = is_operand && std::strchr(entry.name, '/') != nullptr;
  if (!has_drive_prefix(entry.name))
    return remove_directory_tree(entry, restore_by_saved_dir, options);

  saved_dir start;
  if (!save_working_dir(start)) return removal_failed;
  const int start_drive = current_drive();
  if (change_to_drive_of(entry.name) != 0) {
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to the drive of %s", shown(entry.name));
    return removal_failed;
  }
  removal_status status = remove_directory_tree(entry, true, options);
  // As for any way back: a lost one makes later operands name other files.
  if (return_to_drive(start_drive) != 0) {
    int saved_errno = errno;
    report_error(1, saved_errno, "cannot return to the starting drive");
  }
  if (!return_to_saved_dir(start)) std::exit(1);
  return status;
}

}  // namespace

void init_removal_options(removal_options& options) {
  options.force = 0;
  options.interactive = 0;
  options.recursive = 0;
  options.unlink_directories = 0;
  options.verbose = 0;
  options.stdin_is_tty = isatty(0);
}

void entry_spec_from_name(entry_spec& entry, const char* name) {
  entry.name = name;
  entry.have_filetype_mode = 0;
  entry.have_permission_bits = 0;
  entry.have_identity = 0;
  entry.mode = 0;
  entry.inode = 0;
  entry.device = 0;
}

removal_status remove_entry(entry_spec& entry, bool is_operand, const removal_options& options) {
  if (is_operand && is_dot_or_dot_dot(base_of_name(entry.name))) {
    report_error(0, 0, "cannot remove `.' or `..'");
    return removal_failed;
  }

  if (!entry.have_filetype_mode && !entry.have_permission_bits) {
    struct stat status;
    if (lstat(entry.name, &status) != 0) {
      int saved_errno = errno;
      if (saved_errno == ENOENT && options.force) return removal_ok;
      report_error(0, saved_errno, "cannot remove %s", shown(entry.name));
      return removal_failed;
    }
    fill_from_status(entry, status);
    if (is_operand && options.recursive && refuse_root_operand(entry.name, &entry))
      return removal_failed;
  }

  // The listing's word decides; the fresh status only supplies the identity
  // that entering the directory is checked against.
  bool is_directory = S_ISDIR(entry.mode);
  if (is_directory && !entry.have_identity) {
    struct stat status;
    if (lstat(entry.name, &status) != 0) {
      int saved_errno = errno;
      report_error(0, saved_errno, "cannot stat %s", shown(entry.name));
      return removal_failed;
    }
    fill_from_status(entry, status);
  }

  if (!is_directory || options.unlink_directories) return unlink_entry(entry, options);

  return remove_directory_of(entry, is_operand, options);
}

removal_status unlink_entry(entry_spec& entry, const removal_options& options) {
  assert(entry.have_filetype_mode && "have_filetype_mode");
  bool is_directory = S_ISDIR(entry.mode);

  if (protection_prompts(options) && !S_ISLNK(entry.mode) && write_protected(entry.name)) {
    if (!ask(is_directory ? "%s: remove write-protected directory %s? "
                          : "%s: remove write-protected file %s? ",
             entry.name))
      return removal_declined;
  } else if (options.interactive) {
    if (!ask(is_directory ? "%s: remove directory %s? " : "%s: remove %s? ", entry.name))
      return removal_declined;
  }

  if (options.verbose) std::printf("removing %s\n", shown(entry.name));

  if (unlink(entry.name) == 0) return removal_ok;
  int saved_errno = errno;
  if (saved_errno == ENOENT && options.force) return removal_ok;
  report_error(0, saved_errno, "cannot unlink %s", shown(entry.name));
  return removal_failed;
}

removal_status remove_directory_tree(entry_spec& entry, bool restore_by_saved_dir,
                                     const removal_options& options) {
  assert(entry.have_identity && "have_identity");
  if (!options.recursive) {
    report_error(0, 0, "%s is a directory", shown(entry.name));
    return removal_failed;
  }
  if (!agree_to_descend(entry.name, options)) return removal_declined;
  if (options.verbose) std::printf("removing all entries of directory %s\n", shown(entry.name));

  way_back back(restore_by_saved_dir);
  if (!back.prepare(entry.name) || !enter_directory(entry)) return removal_failed;

  // The name is an operand or a copy in the name store, so it stays valid
  // while the listing it came from is closed by the levels below.
  const char* name = entry.name;
  push_path_component(name);
  removal_status entries_status = empty_current_directory(options);
  pop_path_component();
  back.take(name);

  return remove_emptied_directory(name, entries_status, options);
}

removal_status empty_current_directory(const removal_options& options) {
  removal_status status = removal_ok;
  // The level above reads no further while this one is being emptied.
  if (open_listing.get() != nullptr && !close_listing()) status = listing_failure("%s");

  skip_set skipped;
  bool read_again = true;
  while (read_again && open_current_listing(options, status))
    read_again = read_current_listing(skipped, status, options);

  if (open_listing.get() != nullptr && !close_listing())
    status = listing_failure("closing directory %s");
  return status;
}

bool same_inode_names(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  return lstat(a, &first) == 0 && lstat(b, &second) == 0 && first.st_ino == second.st_ino &&
         first.st_dev == second.st_dev;
}
