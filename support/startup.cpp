// Start-up normalisation, registered to run before main.
#include "support/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace {

// A companion program that needs its standard streams byte for byte.
constexpr const char* binary_stdio_program = "quorrel";

// Where a back-slash separates, it becomes the '/' the tools look for.
// Elsewhere it is a byte of a name like any other and stays.
void slashes_forward(char* word, bool fold) {
  if (!fold) return;
  for (; *word != '\0'; ++word)
    if (*word == '\\') *word = '/';
}

// The position where the short name of `word` begins: after its last
// separator, else after its drive prefix.
char* short_name_start(char* word) {
  char* start = word + drive_prefix_length(word);
  for (char* p = start; *p != '\0'; ++p)
    if (is_path_separator(*p)) start = p + 1;
  return start;
}

void binary_unless_terminal(std::FILE* stream) {
  if (!isatty(fileno(stream))) set_stream_binary(stream);
}

}  // namespace

PLATFORM_RUN_BEFORE_MAIN(normalise_startup)

const char* normalise_command_line(int argc, char** argv, bool posixly_correct) {
  const bool fold = startup_folds_back_slashes();
  bool end_of_options_seen = false;
  bool posix_mode = posixly_correct;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
    char* word = argv[i];
    if (end_of_options_seen) {
      slashes_forward(word, fold);
    } else if (word[0] == '-') {
      if (std::strcmp(word, "--") == 0) end_of_options_seen = true;
    } else {
      if (posix_mode) end_of_options_seen = true;
      slashes_forward(word, fold);
    }
  }

  if (argc < 1 || argv[0] == nullptr) return "";
  char* short_name = short_name_start(argv[0]);
  if (char* dot = std::strchr(short_name, '.'); dot != nullptr) *dot = '\0';
  argv[0] = short_name;
  return short_name;
}

void normalise_startup(int argc, char** argv) {
  const char* short_name = normalise_command_line(argc, argv,
                                                  std::getenv("POSIXLY_CORRECT") != nullptr);
  stat_features = stat_features_for(short_name);

  set_default_open_mode(open_mode::binary);
  if (strcasecmp(short_name, binary_stdio_program) == 0) {
    binary_unless_terminal(stdin);
    binary_unless_terminal(stdout);
  }

  enable_device_emulation("/dev/zero");
  enable_device_emulation("/dev/full");
}
