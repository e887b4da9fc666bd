// Start-up normalisation, registered to run before main.
#include "support/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace {

struct feature_row {
  const char* program_name;
  std::uint16_t mask;
};

// Inode numbers are always computed; each row may let a program have more.
// Only the first two rows name programs of this package; the others belong
// to companion programs of the platform and never match ours.
constexpr feature_row stat_feature_table[] = {
    {"dupo", 0xFFF5},   {"erado", 0xFFF5},  {"halvern", 0xFFF7}, {"ostrel", 0xFFFD},
    {"pimbry", 0xFFDF}, {"tovick", 0xFFEF}, {"wendle", 0xFFFB},
};
static_assert(sizeof stat_feature_table / sizeof stat_feature_table[0] == 7);

constexpr std::uint16_t default_stat_features = 0x3E;

// A companion program that needs its standard streams byte for byte.
constexpr const char* binary_stdio_program = "quorrel";

void slashes_forward(char* word) {
  for (; *word != '\0'; ++word)
    if (*word == '\\') *word = '/';
}

// The position where the short name of `word` begins.
char* short_name_start(char* word) {
  char* separator = std::strrchr(word, '/');
  if (separator == nullptr) separator = std::strrchr(word, ':');
  return separator == nullptr ? word : separator + 1;
}

void binary_unless_terminal(std::FILE* stream) {
  if (!isatty(fileno(stream))) set_stream_binary(stream);
}

}  // namespace

PLATFORM_RUN_BEFORE_MAIN(normalise_startup)

const char* normalise_command_line(int argc, char** argv, bool posixly_correct) {
  bool end_of_options_seen = false;
  bool posix_mode = posixly_correct;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    char* word = argv[i];
    if (end_of_options_seen) {
      slashes_forward(word);
    } else if (word[0] == '-') {
      if (std::strcmp(word, "--") == 0) end_of_options_seen = true;
    } else {
      if (posix_mode) end_of_options_seen = true;
      slashes_forward(word);
    }
  }

  if (argc < 1 || argv[0] == nullptr) return "";
  char* short_name = short_name_start(argv[0]);
  if (char* dot = std::strchr(short_name, '.'); dot != nullptr) *dot = '\0';
  argv[0] = short_name;
  return short_name;
}

std::uint16_t stat_features_for(const char* short_name) {
  std::uint16_t features = default_stat_features;
  for (const feature_row& row : stat_feature_table) {
    if (strcasecmp(short_name, row.program_name) == 0) {
      features &= row.mask;
      break;
    }
  }
  return features;
}

void normalise_startup(int argc, char** argv) {
  const char* short_name =
      normalise_command_line(argc, argv, std::getenv("POSIXLY_CORRECT") != nullptr);
  stat_features = stat_features_for(short_name);

  set_default_open_mode(open_mode::binary);
  if (strcasecmp(short_name, binary_stdio_program) == 0) {
    binary_unless_terminal(stdin);
    binary_unless_terminal(stdout);
  }

  enable_device_emulation("/dev/zero");
  enable_device_emulation("/dev/full");
}
