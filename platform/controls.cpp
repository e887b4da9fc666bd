// The DOS platform library's controls, the same on every host this code
// builds for: a POSIX host computes every status field, makes no text/binary
// difference and has both devices, so each setting is recorded only.
#include "platform/platform.hpp"

#include <cstring>
#include <strings.h>

std::uint16_t stat_features = 0;

namespace {

open_mode current_open_mode = open_mode::text;
bool zero_emulated = false;
bool full_emulated = false;
bool hidden_listed = false;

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

}  // namespace

void set_default_open_mode(open_mode mode) { current_open_mode = mode; }

open_mode default_open_mode() { return current_open_mode; }

void set_stream_binary(std::FILE*) {}

bool enable_device_emulation(const char* device) {
  if (std::strcmp(device, "/dev/zero") == 0) return zero_emulated = true;
  if (std::strcmp(device, "/dev/full") == 0) return full_emulated = true;
  return false;
}

bool device_emulation_enabled(const char* device) {
  if (std::strcmp(device, "/dev/zero") == 0) return zero_emulated;
  if (std::strcmp(device, "/dev/full") == 0) return full_emulated;
  return false;
}

void set_list_hidden_entries(bool on) { hidden_listed = on; }

bool list_hidden_entries() { return hidden_listed; }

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
