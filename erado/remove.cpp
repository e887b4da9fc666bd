#include "erado/remove.hpp"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "erado/dir_stack.hpp"
#include "erado/hash.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/quote.hpp"
#include "support/saved_dir.hpp"
#include "support/unique_fd.hpp"
#include "support/xalloc.hpp"
#include "support/yesno.hpp"

namespace {

// The one directory stream open at any time: that of the deepest level that
// is reading. Entering a deeper level closes the one above.
DIR* open_listing = nullptr;

// Saved copies of entry names; the names a level still needs stay here
// until an ancestor level cuts the store back below them.
growing_stack name_store;

// Opens a directory to enter it without following a symbolic link. Only
// search permission is needed, as for changing into it by name.
#ifdef O_PATH
constexpr int enter_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int enter_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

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
  entry.inode = 1;
  if (mode_t bits = listed_type_bits(type); bits != 0) {
    entry.mode = bits;
    entry.have_filetype_mode = 1;
  }
}

removal_status worse(removal_status a, removal_status b) { return a > b ? a : b; }

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Closes the listing in the slot; false when closing failed.
bool close_listing() {
  int result = closedir(open_listing);
  open_listing = nullptr;
  return result == 0;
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

  bool restore_by_saved_dir = is_operand && std::strchr(entry.name, '/') != nullptr;

  saved_dir start_drive;
  bool switched_drive = false;
  if (host_has_drives() && entry.name[0] != '\0' && entry.name[1] == ':') {
    restore_by_saved_dir = true;
    if (!save_working_dir(start_drive)) return removal_failed;
    const char drive[3] = {entry.name[0], ':', '\0'};
    if (chdir(drive) != 0) return removal_failed;
    switched_drive = true;
  }

  removal_status status = remove_directory_tree(entry, restore_by_saved_dir, options);

  if (switched_drive) {
    // As below: a lost way back makes later operands name other files.
    if (!return_to_saved_dir(start_drive)) std::exit(1);
    release_saved_dir(start_drive);
  }
  return status;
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

  if (protection_prompts(options) && write_protected(entry.name)) {
    if (!ask("%s: directory %s is write protected; descend into it anyway? ", entry.name))
      return removal_declined;
  } else if (options.interactive) {
    if (!ask("%s: descend into directory %s? ", entry.name)) return removal_declined;
  }

  if (options.verbose) std::printf("removing all entries of directory %s\n", shown(entry.name));

  saved_dir start;
  struct stat parent;
  if (restore_by_saved_dir) {
    if (!save_working_dir(start)) return removal_failed;
  } else if (lstat(".", &parent) != 0) {
    // Without the parent's identity the way back could not be confirmed.
    int saved_errno = errno;
    report_error(0, saved_errno, "cannot change to directory %s", shown(entry.name));
    return removal_failed;
  }

  if (!enter_directory(entry)) return removal_failed;

  // The name is an operand or a copy in the name store, so it stays valid
  // while the listing it came from is closed by the levels below.
  const char* name = entry.name;
  push_path_component(name);
  removal_status entries_status = empty_current_directory(options);
  pop_path_component();

  if (restore_by_saved_dir) {
    // A saved directory that cannot be made current leaves the walk inside
    // the tree, where the names of later operands mean other files.
    if (!return_to_saved_dir(start)) std::exit(1);
    release_saved_dir(start);
  } else {
    return_to_parent(name, parent);
  }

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

removal_status empty_current_directory(const removal_options& options) {
  removal_status status = removal_ok;
  chained_table* skip_set = nullptr;

  if (open_listing != nullptr && !close_listing()) {
    int saved_errno = errno;
    report_error(0, saved_errno, "%s", shown("."));
    status = removal_failed;
  }

  bool new_pass = true;
  while (new_pass) {
    new_pass = false;
    errno = 0;
    open_listing = opendir(".");
    if (open_listing == nullptr) {
      int saved_errno = errno;
      if (!(saved_errno == ENOENT && options.force)) {
        report_error(0, saved_errno, "cannot open directory %s", shown("."));
        status = removal_failed;
      }
      break;
    }

    // A read error ends the listing like its end does.
    while (const dirent* listed = readdir(open_listing)) {
      if (is_dot_or_dot_dot(listed->d_name)) continue;
      if (skip_set != nullptr && table_lookup(skip_set, listed->d_name) != nullptr) continue;

      name_store.append(listed->d_name, std::strlen(listed->d_name) + 1);
      char* copy = name_store.finish();
      entry_spec entry;
      entry_spec_from_listing(entry, copy, listed->d_type);

      removal_status entry_status = remove_entry(entry, false, options);
      assert(VALID_STATUS(entry_status) && "VALID_STATUS (status)");
      status = worse(status, entry_status);

      if (status == removal_ok) {
        name_store.cut_back(copy);
      } else {
        if (skip_set == nullptr) {
          skip_set = table_create(13, nullptr, entry_name_hash, entry_names_equal, nullptr);
          if (skip_set == nullptr) out_of_memory();
        }
        if (table_insert(skip_set, copy) == nullptr) out_of_memory();
      }

      // A deeper level closed this listing: read it again from the start.
      if (open_listing == nullptr) {
        new_pass = true;
        break;
      }
    }
  }

  if (open_listing != nullptr && !close_listing()) {
    int saved_errno = errno;
    report_error(0, saved_errno, "closing directory %s", shown("."));
    status = removal_failed;
  }
  if (skip_set != nullptr) table_destroy(skip_set);
  return status;
}

bool same_inode_names(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  return lstat(a, &first) == 0 && lstat(b, &second) == 0 && first.st_ino == second.st_ino &&
         first.st_dev == second.st_dev;
}

std::size_t entry_name_hash(const void* name, std::size_t bucket_count) {
  std::uint32_t h = 0;
  for (const char* p = static_cast<const char*>(name); *p != '\0'; ++p) {
    h = (h << 4) + static_cast<std::uint32_t>(static_cast<signed char>(*p));
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h % bucket_count;
}

bool entry_names_equal(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}
