// The dupo program: its command line, its help text and the loop that hands
// every source operand to the copy engine.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dupo/backup.hpp"
#include "dupo/copy.hpp"
#include "dupo/inode_table.hpp"
#include "dupo/into_itself.hpp"
#include "dupo/parents.hpp"
#include "dupo/place.hpp"
#include "dupo/preserve_list.hpp"
#include "dupo/progress.hpp"
#include "dupo/typed_link.hpp"
#include "support/argmatch.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/file_checks.hpp"
#include "support/options.hpp"
#include "support/quote.hpp"
#include "support/tool_start.hpp"
#include "support/unique_fd.hpp"
#include "support/version.hpp"

namespace {

// Set while the options are parsed, read-only afterwards.
bool keep_source_path = false;
bool strip_source_slashes = false;
bool dest_is_a_name = false;  // -T: DEST is never a directory to copy into

// Values of the long options that have no short letter.
enum : int {
  OPTION_PARENTS = 256,
  OPTION_PROGRESS,
  OPTION_REMOVE_DESTINATION,
  OPTION_SPARSE,
  OPTION_STRIP_TRAILING_SLASHES,
  OPTION_REFLINK,
  OPTION_NO_PRESERVE,
};

const option_spec long_options[] = {
    {"archive", ARG_NONE, nullptr, 'a'},
    {"backup", ARG_OPTIONAL, nullptr, 'b'},
    {"no-dereference", ARG_NONE, nullptr, 'd'},
    {"force", ARG_NONE, nullptr, 'f'},
    {"interactive", ARG_NONE, nullptr, 'i'},
    {"link", ARG_NONE, nullptr, 'l'},
    {"dereference", ARG_NONE, nullptr, 'L'},
    {"no-clobber", ARG_NONE, nullptr, 'n'},
    {"preserve", ARG_OPTIONAL, nullptr, 'p'},
    {"no-preserve", ARG_REQUIRED, nullptr, OPTION_NO_PRESERVE},
    {"parents", ARG_NONE, nullptr, OPTION_PARENTS},
    {"path", ARG_NONE, nullptr, OPTION_PARENTS},
    {"progress", ARG_NONE, nullptr, OPTION_PROGRESS},
    {"recursive", ARG_NONE, nullptr, 'R'},
    {"reflink", ARG_OPTIONAL, nullptr, OPTION_REFLINK},
    {"remove-destination", ARG_NONE, nullptr, OPTION_REMOVE_DESTINATION},
    {"sparse", ARG_REQUIRED, nullptr, OPTION_SPARSE},
    {"strip-trailing-slashes", ARG_NONE, nullptr, OPTION_STRIP_TRAILING_SLASHES},
    {"symbolic-link", ARG_NONE, nullptr, 's'},
    {"suffix", ARG_REQUIRED, nullptr, 'S'},
    {"target-directory", ARG_REQUIRED, nullptr, 't'},
    {"no-target-directory", ARG_NONE, nullptr, 'T'},
    {"update", ARG_NONE, nullptr, 'u'},
    {"verbose", ARG_NONE, nullptr, 'v'},
    {"version-control", ARG_REQUIRED, nullptr, 'V'},
    {"one-file-system", ARG_NONE, nullptr, 'x'},
    {"help", ARG_NONE, nullptr, OPTION_HELP},
    {"version", ARG_NONE, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

const char* const sparse_words[] = {"never", "auto", "always", nullptr};
const sparse_mode_kind sparse_values[] = {sparse_never, sparse_auto, sparse_always};
const char* const reflink_words[] = {"never", "auto", "always", nullptr};
const reflink_mode_kind reflink_values[] = {reflink_never, reflink_auto, reflink_always};

const char help_text[] =
    "Copy SOURCE to DEST, or several SOURCEs into DIRECTORY.\n"
    "\n"
    "  -a, --archive                keep links and attributes and copy recursively,\n"
    "                                 as -d -p -R together\n"
    "      --backup[=CONTROL]       keep every destination file that is replaced\n"
    "                                 under a backup name\n"
    "  -b                           as --backup, but takes no CONTROL\n"
    "  -d, --no-dereference         copy symbolic links as links, not what they\n"
    "                                 lead to\n"
    "  -f, --force                  when an existing destination cannot be opened,\n"
    "                                 remove it and create it anew\n"
    "  -i, --interactive            ask before replacing an existing file\n"
    "  -H                           follow the symbolic links named as operands\n"
    "  -l, --link                   make hard links in place of copies\n"
    "  -L, --dereference            follow every symbolic link\n"
    "  -n, --no-clobber             leave every destination that exists as it is,\n"
    "                                 which -i, -f and --remove-destination do not\n"
    "                                 change, and make no backup\n"
    "  -p                           give copies the owner, group, permissions,\n"
    "                                 times, ACLs and extended attributes of their\n"
    "                                 sources\n"
    "      --preserve[=LIST]        keep the attributes LIST names (without LIST,\n"
    "                                 as -p): mode, ownership, timestamps, links\n"
    "                                 (hard links among the copies), xattr\n"
    "                                 (extended attributes and ACLs) or all\n"
    "      --no-preserve=LIST       do not keep the attributes LIST names\n"
    "      --parents                copy each SOURCE under its whole name inside\n"
    "                                 DIRECTORY, which must exist, making the\n"
    "                                 directories the name holds\n"
    "  -P                           means --parents for now; a later release will\n"
    "                                 change it to mean --no-dereference\n"
    "      --progress               show how far the copy has got on the terminal\n"
    "                                 (files, bytes, rate, the share done and the\n"
    "                                 time left when the total is known), and a\n"
    "                                 summary when it ends\n"
    "  -r                           copy directories and their contents, reading\n"
    "                                 special files as data; prefer -R when FIFOs\n"
    "                                 or zero devices may be among the files\n"
    "      --remove-destination     remove an existing destination before opening\n"
    "                                 it, where --force removes it only after an\n"
    "                                 open has failed\n"
    "      --sparse=WHEN            choose when the copy is given holes\n"
    "  -R, --recursive              copy directories and their contents\n"
    "      --reflink[=WHEN]         choose when a copy shares its source's blocks\n"
    "      --strip-trailing-slashes remove the trailing slashes of each SOURCE\n"
    "  -s, --symbolic-link          make symbolic links in place of copies\n"
    "  -S, --suffix=SUFFIX          end simple backup names in SUFFIX\n"
    "  -t, --target-directory=DIRECTORY  copy every SOURCE into DIRECTORY\n"
    "  -T, --no-target-directory    treat DEST as the name to write, never as a\n"
    "                                 directory to copy into\n"
    "  -u, --update                 replace a destination only with a newer SOURCE\n"
    "  -v, --verbose                tell of every copy made\n"
    "  -x, --one-file-system        do not enter directories on other file systems\n"
    "      --help                   show this help and exit\n"
    "      --version                show the version and exit\n"
    "\n"
    "--sparse=always leaves a hole wherever the source holds a whole block of\n"
    "zero bytes; --sparse=never writes every block.  By default (--sparse=auto)\n"
    "a regular file is cloned where the file system can share its blocks, which\n"
    "keeps its holes; else a source with holes (fewer blocks than its length\n"
    "needs) keeps them, found without reading them, and any other source has\n"
    "every block written.  --reflink=always fails a file that cannot be\n"
    "cloned, and --reflink=never never clones.\n"
    "\n"
    "Simple backup names end in `~' unless --suffix or SIMPLE_BACKUP_SUFFIX\n"
    "gives another ending.  --backup, or else VERSION_CONTROL, chooses the kind\n"
    "of backup:\n"
    "\n"
    "  none, off       no backups\n"
    "  numbered, t     numbered backups\n"
    "  existing, nil   numbered where numbered backups exist already, else simple\n"
    "  simple, never   simple backups always\n"
    "\n"
    "One case stands apart: given --force and --backup, with SOURCE and DEST the\n"
    "same name of an existing regular file, the file is copied to its backup name.\n"
    "\n"
    "Report problems to <corvale-devel@corvale.org>.\n";

// Ends the run: the help text on standard output for status 0, the hint
// towards --help on standard error otherwise.
[[noreturn]] void show_usage(int status) {
  if (status != 0) {
    std::fprintf(stderr, "Try `%s --help' for more information.\n", tool_name);
  } else {
    std::printf(
        "Usage: %s [OPTION]... SOURCE DEST\n"
        "  or:  %s [OPTION]... SOURCE... DIRECTORY\n"
        "  or:  %s [OPTION]... --target-directory=DIRECTORY SOURCE...\n",
        tool_name, tool_name, tool_name);
    std::fputs(help_text, stdout);
  }
  std::exit(status);
}

[[noreturn]] void usage_error() { show_usage(1); }

// The name a source operand gets inside `directory`.
std::string name_in_directory(const char* directory, const char* operand) {
  const std::string stripped = without_trailing_slashes(operand);
  const char* base = base_of_name(stripped.c_str());
  // A source ending in ".." lands on the directory itself.
  if (std::strcmp(base, "..") == 0) return directory;
  return join_path(directory, base);
}

// The single name a source operand gets inside the held target directory,
// or "" when it lands on the directory itself.
std::string component_in_directory(const char* operand) {
  std::string base = base_of_name(without_trailing_slashes(operand).c_str());
  if (base == ".." || base == "." || base.find('/') != std::string::npos) return "";
  return base;
}

// The last component of a joined --parents name, reached from the deepest
// directory walked; "/" as the operand leaves none, and is the target
// itself.
const char* last_component(const std::string& joined, std::size_t source_offset) {
  const std::size_t slash = joined.rfind('/');
  std::size_t at = source_offset;
  if (slash != std::string::npos && slash + 1 > at) at = slash + 1;
  return at < joined.size() ? joined.c_str() + at : ".";
}

// Whether directory `source`, copied below `target`, would be copied into
// itself: the target is the source or lies below it. Asked before the
// directories of its path are made, so that a refused copy makes none.
bool copies_into_target(const char* source, const held_directory& target,
                        const copy_settings& settings) {
  struct stat status;
  return settings.descend && settings.probe_status(source, &status) == 0 &&
         S_ISDIR(status.st_mode) && lies_within(target.fd, identity_of(status));
}

// Copies `source` below `target` under its whole name, making the
// directories it names first. Every directory is reached from the one above
// it, never by the joined name, so no one who can write the target steers
// the copy elsewhere.
int copy_with_parents(const char* source, const held_directory& target, const char* directory,
                      const copy_settings& settings) {
  const std::string stripped = without_trailing_slashes(source);
  std::size_t source_offset = 0;
  const std::string dest = join_path(directory, stripped.c_str(), &source_offset);
  if (copies_into_target(source, target, settings)) {
    report_into_itself(source, dest.c_str());
    return 1;
  }
  parent_dir_notes notes;
  bool dest_absent = false;
  unique_fd deepest;
  if (build_parent_dirs(target, dest.c_str(), source_offset, S_IRWXU, settings.report_actions,
                        notes, dest_absent, deepest) != 0)
    return 1;
  held_directory holder = target;
  if (deepest.valid()) {
    const file_identity& deepest_identity = notes.front().identity;
    holder = held_directory{deepest.get(), deepest_identity.device, deepest_identity.inode};
  }
  int result = copy_path_at(source, holder, last_component(dest, source_offset), dest.c_str(),
                            dest_absent, settings);
  deepest.reset();
  // Hard links are reproduced only among the files of one operand.
  inode_table_clear();
  return result | restore_parent_attrs(target, dest.c_str(), source_offset, notes, settings);
}

int copy_into_directory(int count, char** sources, const char* directory,
                        const copy_settings& settings) {
  // The directory is held once, as typed: the name built for each source,
  // and every directory of a --parents path, is reached from it, so that
  // what stands at those names is never followed.
  unique_fd target_fd;
  held_directory target;
  if (hold_target_directory(directory, target_fd, target) != 0) return 1;
  int result = 0;
  for (int i = 0; i < count; ++i) {
    char* source = sources[i];
    if (strip_source_slashes) drop_trailing_slashes(source);
    if (keep_source_path) {
      result |= copy_with_parents(source, target, directory, settings);
      continue;
    }
    const std::string dest = name_in_directory(directory, source);
    const std::string component = component_in_directory(source);
    held_directory holder;
    if (!component.empty()) holder = target;
    result |= copy_path_at(source, holder, component.empty() ? dest.c_str() : component.c_str(),
                           dest.c_str(), false, settings);
    // Hard links are reproduced only among the files of one operand.
    inode_table_clear();
  }
  return result;
}

// Ends the run with a usage error unless there is a source and a
// destination (or a target directory).
void require_operands(int count, const char* target_dir) {
  if (count <= 0) {
    report_error(0, 0, "missing file arguments");
    show_usage(1);
  }
  if (count == 1 && target_dir == nullptr) {
    report_error(0, 0, "missing destination file");
    show_usage(1);
  }
}

// The status of destination operand `dest`, following a link there when
// what it leads to can be examined and the rule for links in shared
// directories lets it be followed (`link_refused` when it does not: the
// status is then the link's); `dest_absent` when nothing is there.
// Returns 0, or 1 after reporting "accessing %s".
int probe_destination(const char* dest, struct stat& dest_status, bool& dest_absent,
                      bool& link_refused) {
  dest_absent = false;
  if (refused_on_the_way(dest)) return 1;
  const typed_link link = examine_typed_link(dest, dest_status);
  link_refused = link == typed_link::refused;
  if (link == typed_link::failed) {
    if (errno != ENOENT) {
      report_error(0, errno, "accessing %s", quote_name(dest));
      return 1;
    }
    dest_absent = true;
    return 0;
  }
  struct stat followed;
  if (link == typed_link::may_follow && ::stat(dest, &followed) == 0) dest_status = followed;
  return 0;
}

// Ends the run with a usage error when a destination that is no directory
// cannot take what was asked: a target directory, several sources, or a
// source under its whole name.
void require_single_destination(const char* dest, const char* target_dir, int source_count) {
  if (target_dir != nullptr) {
    report_error(0, 0, "specified target, %s is not a directory", quote_name(dest));
    show_usage(1);
  }
  if (source_count > 1) {
    report_error(0, 0, "copying multiple files, but last argument %s is not a directory",
                 quote_name(dest));
    show_usage(1);
  }
  if (keep_source_path) {
    report_error(0, 0, "when preserving paths, the destination %s must be a directory",
                 quote_name(dest));
    show_usage(1);
  }
}

// Copies `source` to its own backup name instead of onto itself, with no
// backup of that copy. Returns 0, or 1 after reporting.
int copy_to_own_backup(const char* source, const char* dest, const copy_settings& settings) {
  const std::string backup = make_backup_name(dest, settings.backup_type);
  if (backup.empty()) {
    report_no_backup_name(dest);
    return 1;
  }
  copy_settings without_backup = settings;
  without_backup.backup_type = backup_none;
  return copy_path(source, backup.c_str(), false, without_backup);
}

// Copies the one source to destination `dest`, which is no directory (as
// probed: `dest_status`, or nothing when `dest_absent`). Given --force and
// --backup, a regular file named as its own destination goes to its backup
// name; a destination ending in a slash gets a non-directory source's last
// component.
int copy_to_single_destination(const char* source, const char* dest, bool dest_absent,
                               const struct stat& dest_status, const copy_settings& settings) {
  // -n makes no backup: the file that is there is left as it is.
  if (settings.remove_after_failed_open && settings.backup_type != backup_none &&
      !settings.no_clobber && std::strcmp(source, dest) == 0 && !dest_absent &&
      S_ISREG(dest_status.st_mode))
    return copy_to_own_backup(source, dest, settings);
  std::string dest_name = dest;
  // Under -T the destination is the name written, slash and all.
  if (!dest_is_a_name && !dest_name.empty() && dest_name.back() == '/') {
    struct stat source_status;
    if (link_status(source, &source_status) == 0 && !S_ISDIR(source_status.st_mode))
      dest_name += base_of_name(without_trailing_slashes(source).c_str());
  }
  return copy_path(source, dest_name.c_str(), dest_absent, settings);
}

// -T: exactly SOURCE and DEST, else a usage error.
void require_source_and_name(int count, char** operands) {
  require_operands(count, nullptr);
  if (count > 2) {
    report_error(0, 0, "extra operand %s", quote_name(operands[2]));
    show_usage(1);
  }
}

// Copies the operands left after the options. Returns 0 when all were
// copied, 1 when any failed; usage errors end the run.
int copy_operands(int count, char** operands, const char* target_dir,
                  const copy_settings& settings) {
  if (dest_is_a_name) {
    require_source_and_name(count, operands);
  } else {
    require_operands(count, target_dir);
  }
  int source_count = count;
  const char* dest = target_dir;
  if (dest == nullptr) dest = operands[--source_count];
  // Links made in place of copies move no data to count.
  if (!settings.make_hard_links && !settings.make_symlinks)
    progress_plan_sources(source_count, operands, settings.link_follow != follow_none,
                          settings.link_follow == follow_all, settings.descend);

  struct stat dest_status;
  bool dest_absent = false;
  bool link_refused = false;
  if (probe_destination(dest, dest_status, dest_absent, link_refused) != 0) return 1;
  if (!dest_is_a_name && !dest_absent && S_ISDIR(dest_status.st_mode))
    return copy_into_directory(source_count, operands, dest, settings);
  // Only a single destination named without a final slash can take the
  // place of a refused link; anything else would go through it.
  if (link_refused && (target_dir != nullptr || source_count > 1 || keep_source_path ||
                       std::strcmp(dest, without_trailing_slashes(dest).c_str()) != 0)) {
    report_refused_link(dest);
    return 1;
  }
  require_single_destination(dest, target_dir, source_count);
  return copy_to_single_destination(operands[0], dest, dest_absent, dest_status, settings);
}

// -p, --preserve without a list, and part of -a: the copies get the owner,
// group, permissions, times, ACLs and extended attributes of their
// sources, and failing to give them is an error.
void keep_attributes(copy_settings& settings) {
  choose_preserved(settings, preserved_by_default, true);
}

// --preserve[=LIST] and --no-preserve=LIST: a bad word is a usage error.
void apply_preserve_list(copy_settings& settings, const char* context, bool keep) {
  choose_preserved(settings, preserved_attributes_of(context, option_argument, usage_error), keep);
}

// -r, -R and part of -a; -r reads special files as data.
void descend_into_directories(copy_settings& settings, bool specials_as_data) {
  settings.descend = true;
  settings.regular_for_specials = specials_as_data;
}

// What the options give besides the copy settings, until they are settled.
struct option_words {
  const char* suffix = std::getenv("SIMPLE_BACKUP_SUFFIX");
  const char* target_dir = nullptr;
  const char* version_word = nullptr;
  bool backups_requested = false;
  bool p_warning = false;
};

// The value of --sparse=WHEN; a bad word is a usage error.
sparse_mode_kind sparse_mode_of(const char* word) {
  return sparse_values[match_argument_or_die("--sparse", word, sparse_words, sparse_values,
                                             sizeof sparse_values[0], usage_error)];
}

// The value of --reflink[=WHEN]: always when no word is given; a bad word
// is a usage error.
reflink_mode_kind reflink_mode_of(const char* word) {
  if (word == nullptr) return reflink_always;
  return reflink_values[match_argument_or_die("--reflink", word, reflink_words, reflink_values,
                                              sizeof reflink_values[0], usage_error)];
}

// Applies option `c` when it sets the copy settings alone. False when it is
// none of those.
bool apply_copy_option(int c, copy_settings& settings) {
  switch (c) {
    case 'a':
      settings.link_follow = follow_none;
      keep_attributes(settings);
      // Hard links are kept as long as no later option follows links.
      settings.hard_links = hard_links_by_follow;
      descend_into_directories(settings, false);
      return true;
    case 'd': settings.link_follow = follow_none; return true;
    case 'f': settings.remove_after_failed_open = true; return true;
    case 'H': settings.link_follow = follow_args; return true;
    case 'i': settings.ask_before_overwrite = true; return true;
    case 'l': settings.make_hard_links = true; return true;
    case 'L': settings.link_follow = follow_all; return true;
    case 'n': settings.no_clobber = true; return true;
    case 'p':
      if (option_argument == nullptr) {
        keep_attributes(settings);
      } else {
        apply_preserve_list(settings, "--preserve", true);
      }
      return true;
    case OPTION_NO_PRESERVE: apply_preserve_list(settings, "--no-preserve", false); return true;
    case 'r': descend_into_directories(settings, true); return true;
    case 'R': descend_into_directories(settings, false); return true;
    case OPTION_REMOVE_DESTINATION: settings.remove_before_open = true; return true;
    case OPTION_SPARSE: settings.sparse_mode = sparse_mode_of(option_argument); return true;
    case OPTION_REFLINK: settings.reflink_mode = reflink_mode_of(option_argument); return true;
    case 's': settings.make_symlinks = true; return true;
    case 'u': settings.only_if_newer = true; return true;
    case 'v': settings.report_actions = true; return true;
    case 'x': settings.same_device_only = true; return true;
    default: return false;
  }
}

// Applies option `c` when it concerns backups, the operands or the
// progress line, which are settled after all options are read. False when
// it is none of those.
bool apply_driver_option(int c, option_words& line) {
  switch (c) {
    case 'b':
      line.backups_requested = true;
      if (option_argument != nullptr) line.version_word = option_argument;
      return true;
    case 'S':
      line.suffix = option_argument;
      line.backups_requested = true;
      return true;
    case 'V':
      report_error(0, 0,
                   "warning: --version-control (-V) is obsolete;  support for it\n"
                   "will be removed in some future release.  Use --backup=%s instead.",
                   option_argument);
      line.backups_requested = true;
      line.version_word = option_argument;
      return true;
    case OPTION_PARENTS: keep_source_path = true; return true;
    case 'P':
      keep_source_path = true;
      line.p_warning = true;
      return true;
    case OPTION_PROGRESS: start_progress(); return true;
    case OPTION_STRIP_TRAILING_SLASHES: strip_source_slashes = true; return true;
    case 't': line.target_dir = option_argument; return true;
    case 'T': dest_is_a_name = true; return true;
    default: return false;
  }
}

// Reads the options into `settings` and `line`; --help, --version and
// usage errors end the run here.
void parse_options(int argc, char** argv, copy_settings& settings, option_words& line) {
  int c;
  while ((c = next_option(argc, argv, "abdfHilLnprsS:t:TuvxPRV:", long_options, nullptr)) != -1) {
    if (apply_copy_option(c, settings) || apply_driver_option(c, line)) continue;
    if (c == OPTION_HELP) show_usage(0);
    if (c == OPTION_VERSION) {
      print_version(stdout, "dupo", corvale_package, corvale_version, corvale_authors);
      std::exit(0);
    }
    show_usage(1);
  }
}

// Checks the options against one another and derives what they leave open:
// the backup kind and suffix, the permission mask, the link policy.
void settle_settings(copy_settings& settings, const option_words& line) {
  if (settings.make_hard_links && settings.make_symlinks) {
    report_error(0, 0, "cannot make both hard and symbolic links");
    show_usage(1);
  }
  if (settings.reflink_mode == reflink_always && settings.sparse_mode != sparse_auto) {
    report_error(0, 0,
                 "--reflink=always cannot be combined with --sparse=%s: a clone keeps "
                 "the source's holes as they are",
                 settings.sparse_mode == sparse_always ? "always" : "never");
    show_usage(1);
  }
  if (dest_is_a_name && line.target_dir != nullptr) {
    report_error(0, 0, "cannot combine --target-directory (-t) and --no-target-directory (-T)");
    show_usage(1);
  }
  if (dest_is_a_name && keep_source_path) {
    report_error(0, 0, "cannot combine --parents and --no-target-directory (-T)");
    show_usage(1);
  }
  if (line.p_warning) {
    report_error(0, 0,
                 "Warning: the meaning of `-P' will change in the future to conform to POSIX.\n"
                 "Use `--parents' for the old meaning, and `--no-dereference' for the new one.");
  }
  if (line.suffix != nullptr) plain_backup_suffix = line.suffix;
  settings.backup_type = line.backups_requested
                             ? choose_backup_type("backup type", line.version_word, usage_error)
                             : backup_none;
  if (settings.keep_permissions) settings.keep_mask = static_cast<mode_t>(~mode_t{0});
  if (settings.link_follow == follow_unset)
    settings.link_follow = settings.descend ? follow_none : follow_all;
  settings.probe_status = settings.link_follow == follow_none ? link_status : ::stat;
  if (settings.remove_after_failed_open && (settings.make_hard_links || settings.make_symlinks))
    settings.remove_before_open = true;
}

}  // namespace

int main(int argc, char** argv) {
  start_tool(argc, argv, "dupo");

  copy_settings settings;
  init_copy_settings(settings);
  option_words line;
  parse_options(argc, argv, settings, line);
  settle_settings(settings, line);

  inode_table_init(100, 70);
  const int status = copy_operands(argc - next_arg_index, argv + next_arg_index, line.target_dir,
                                   settings);
  finish_progress();
  return status;
}
