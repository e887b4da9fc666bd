// nidus: makes the directories named on its command line.

#include "nidus/mkpath.hpp"
#include "nidus/mode.hpp"
#include "support/basename.hpp"
#include "support/error.hpp"
#include "support/options.hpp"
#include "support/quote.hpp"
#include "support/tool_start.hpp"
#include "support/unique_fd.hpp"
#include "support/version.hpp"
#include "support/xalloc.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* command_name = "nidus";
constexpr mode_t all_permissions = S_IRWXU | S_IRWXG | S_IRWXO;

const option_spec long_options[] = {
    {"mode", ARG_REQUIRED, nullptr, 'm'},
    {"parents", ARG_NONE, nullptr, 'p'},
    {"verbose", ARG_NONE, nullptr, 'v'},
    {"help", ARG_NONE, nullptr, OPTION_HELP},
    {"version", ARG_NONE, nullptr, OPTION_VERSION},
    {nullptr, 0, nullptr, 0},
};

struct nidus_settings {
  bool make_parents = false;
  const char* mode_text = nullptr;
  made_lines lines = made_lines::none;
  mode_t parent_mode = 0;
  mode_t operand_mode = all_permissions;
};

[[noreturn]] void show_usage(int status) {
  if (status != 0) {
    std::fprintf(stderr, "Try `%s --help' for more information.\n", tool_name);
  } else {
    std::printf("Usage: %s [OPTION] DIRECTORY...\n", tool_name);
    std::fputs(
        "Make each DIRECTORY named, when it does not exist yet.\n"
        "\n"
        "  -m, --mode=MODE   give new directories MODE, octal or symbolic, umask ignored\n"
        "  -p, --parents     make missing parents too; an existing DIRECTORY is no error\n"
        "  -v, --verbose     tell about each directory made\n"
        "      --help        show this help, then exit\n"
        "      --version     show the version, then exit\n"
        "\n"
        "Report problems to <corvale-devel@corvale.org>.\n",
        stdout);
  }
  std::exit(status);
}

void parse_options(int argc, char** argv, nidus_settings& settings) {
  for (;;) {
    const parsed_option option = next_option(argc, argv, "pm:v", long_options, nullptr);
    if (option.value == -1) break;
    switch (option.value) {
      case 'p': settings.make_parents = true; break;
      case 'm': settings.mode_text = option.argument; break;
      case 'v': settings.lines = made_lines::shown; break;
      case OPTION_HELP: show_usage(0);
      case OPTION_VERSION:
        print_version(stdout, command_name, corvale_package, corvale_version, corvale_authors);
        std::exit(0);
      default: show_usage(1);
    }
  }
  if (next_arg_index >= argc) {
    report_error(0, 0, "too few arguments");
    show_usage(1);
  }
}

// Works out the two modes from the umask; a mode text clears the umask for
// the rest of the run so that operands get exactly what was asked for.
void compute_modes(nidus_settings& settings) {
  mode_t mask = umask(0);
  umask(mask);
  mode_t permitted = all_permissions & ~mask;
  // Parents must stay writable and searchable so the walk can go on below.
  settings.parent_mode = permitted | S_IWUSR | S_IXUSR;
  if (settings.mode_text == nullptr) return;

  mode_step_list steps;
  mode_outcome outcome = compile_mode_expression(settings.mode_text, steps);
  umask(0);
  if (outcome == mode_outcome::invalid) {
    report_error(1, 0, "invalid mode %s", quote_name(settings.mode_text));
  }
  if (outcome == mode_outcome::out_of_memory) out_of_memory();
  settings.operand_mode = apply_mode_steps(permitted, steps.steps());
}

// Makes one operand. Returns false when it failed. Under -p the operand is
// made in the directory the walk reached, never by its name again: a
// directory the walk made is not reached through a link put in its place.
[[nodiscard]] bool make_operand(char* operand, const nidus_settings& settings) {
  drop_trailing_slashes(operand);
  unique_fd parent;
  if (settings.make_parents) {
    std::string parent_name = parent_of_name(operand);
    if (!build_directory_path(parent_name.c_str(), settings.parent_mode, settings.lines, &parent))
      return false;
  }

  bool created = false;
  unique_fd made;
  unique_fd* held = settings.mode_text != nullptr ? &made : nullptr;
  bool ok = parent.valid()
                ? ensure_directory_at(parent.get(), base_of_name(operand), operand,
                                      settings.operand_mode, &created, held)
                : ensure_directory(operand, operand, settings.operand_mode, &created, held);
  if (!ok) return false;
  if (!created) {
    if (settings.make_parents) return true;
    report_error(0, EEXIST, "cannot create directory %s", quote_name(operand));
    return false;
  }
  if (settings.lines == made_lines::shown) report_made(operand);
  // Creation may ignore bits such as set-group-ID; set them explicitly, on
  // the directory made rather than on whatever its name means by now.
  if (held != nullptr && !set_directory_mode(made.get(), settings.operand_mode)) {
    int chmod_error = errno;
    report_error(0, chmod_error, "cannot set permissions of directory %s", quote_name(operand));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  start_tool(argc, argv, command_name);

  nidus_settings settings;
  parse_options(argc, argv, settings);
  compute_modes(settings);

  bool failed = false;
  for (int i = next_arg_index; i < argc; ++i) {
    if (!make_operand(argv[i], settings)) failed = true;
  }
  return failed ? 1 : 0;
}
