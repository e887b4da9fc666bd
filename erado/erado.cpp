// The erado program: removes the files and directory trees named on its
// command line. Exit status 0 when every operand was removed or the user
// declined, 1 when anything failed.
#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "erado/dir_stack.hpp"
#include "erado/prompts.hpp"
#include "erado/remove.hpp"
#include "platform/platform.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/options.hpp"
#include "support/tool_start.hpp"
#include "support/version.hpp"

namespace {

// Values of the long options without a short form.
enum : int {
  OPTION_ONE_FILE_SYSTEM = 256,
  OPTION_PRESERVE_ROOT,
};

const option_spec long_options[] = {
    {"directory", ARG_NONE, nullptr, 'd'},
    {"force", ARG_NONE, nullptr, 'f'},
    {"interactive", ARG_NONE, nullptr, 'i'},
    {"one-file-system", ARG_NONE, nullptr, OPTION_ONE_FILE_SYSTEM},
    {"preserve-root", ARG_NONE, nullptr, OPTION_PRESERVE_ROOT},
    {"recursive", ARG_NONE, nullptr, 'r'},
    {"verbose", ARG_NONE, nullptr, 'v'},
    {"help", ARG_NONE, nullptr, OPTION_HELP},
    {"version", ARG_NONE, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void show_usage(int status) {
  if (status != 0) {
    std::fprintf(stderr, "Try `%s --help' for more information.\n", tool_name);
    std::exit(status);
  }
  std::printf("Usage: %s [OPTION]... FILE...\n", tool_name);
  std::fputs(
      "Remove (unlink) each FILE.\n"
      "\n"
      "  -d, --directory         remove empty directories too; one that still has\n"
      "                          entries is refused and left as it is\n"
      "  -f, --force             ignore files that do not exist, and never ask\n"
      "  -i, --interactive       ask before every removal\n"
      "  -I                      ask once, before removing more than three FILEs\n"
      "                          or with -r, and not about each file\n"
      "      --one-file-system   in a tree, skip every directory on another file\n"
      "                          system than its FILE\n"
      "      --preserve-root     refuse to remove the root directory (the default)\n"
      "  -r, -R, --recursive     remove directories together with their contents\n"
      "  -v, --verbose           tell what is being done\n"
      "      --help              show this help and exit\n"
      "      --version           show version information and exit\n"
      "\n"
      "Of -f, -i and -I the last one given holds.\n"
      "\n"
      "To remove a file whose name begins with `-', for example `-foo',\n"
      "use one of these commands:\n",
      stdout);
  std::printf("  %s -- -foo\n  %s ./-foo\n\n", tool_name, tool_name);
  std::fputs(
      "Removing a file usually leaves its contents on the disk, where they can\n"
      "still be recovered. Where that matters, use a tool that overwrites the\n"
      "data before removing the file.\n"
      "\n"
      "Report problems to <corvale-devel@corvale.org>.\n",
      stdout);
  std::exit(0);
}

void parse_options(int argc, char** argv, removal_options& options) {
  for (;;) {
    int c = next_option(argc, argv, "dfirvIR", long_options, nullptr);
    switch (c) {
      case -1: return;
      case 0: break;
      case 'd': options.unlink_directories = 1; break;
      // Of -f, -i and -I the last one given holds.
      case 'f':
        options.force = 1;
        options.interactive = 0;
        options.ask_once = 0;
        break;
      case 'i':
        options.interactive = 1;
        options.force = 0;
        options.ask_once = 0;
        break;
      case 'I':
        options.ask_once = 1;
        options.force = 0;
        options.interactive = 0;
        break;
      case OPTION_ONE_FILE_SYSTEM: options.one_file_system = 1; break;
      // The root directory is always refused; the option says so.
      case OPTION_PRESERVE_ROOT: break;
      case 'r':
      case 'R': options.recursive = 1; break;
      case 'v': options.verbose = 1; break;
      case OPTION_HELP: show_usage(0);
      case OPTION_VERSION:
        print_version(stdout, "erado", corvale_package, corvale_version, corvale_authors);
        std::exit(0);
      default: show_usage(1);
    }
  }
}

// Removes one operand, stripped of trailing slashes in place.
removal_status remove_operand(char* operand, const removal_options& options) {
  drop_trailing_slashes(operand);
  const char* name = operand;
  // A bare drive designator means that drive's current directory.
  char canonical[platform_path_max < 260 ? 260 : platform_path_max];
  // When the path cannot be resolved, name keeps pointing at the operand itself.
  if (is_bare_drive(operand) && canonicalise_path(operand, canonical, sizeof canonical) == 0)
    name = canonical;
  // The entry only borrows its name; the operand and the local buffer both outlive the
  // remove_entry call.
  entry_spec entry;
  entry_spec_from_name(entry, name);
  return remove_entry(entry, true, options);
}

}  // namespace

int main(int argc, char** argv) {
  start_tool(argc, argv, "erado");

  removal_options options;
  init_removal_options(options);
  parse_options(argc, argv, options);

  if (next_arg_index >= argc) {
    if (options.force) return 0;
    report_error(0, 0, "too few arguments");
    show_usage(1);
  }

  // A no to the one question of -I removes nothing, and is no failure.
  if (!agree_to_remove_operands(argc - next_arg_index, options)) return 0;

  if (options.recursive) set_list_hidden_entries(true);

  init_path_stacks();
  bool failed = false;
  for (; next_arg_index < argc; ++next_arg_index) {
    removal_status status = remove_operand(argv[next_arg_index], options);
    assert(VALID_STATUS(status) && "VALID_STATUS (status)");
    if (status == removal_failed) failed = true;
    assert(path_depth() == 0 && "dir_stack is empty between operands");
  }
  free_path_stacks();
  return failed ? 1 : 0;
}
