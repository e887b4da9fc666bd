#include "dupo/copy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "dupo/copy_node.hpp"

const char* top_source_name = nullptr;
const char* top_dest_name = nullptr;

void init_copy_settings(copy_settings& settings) {
  settings = copy_settings{};
  settings.effective_uid = geteuid();
  settings.keep_mask = static_cast<mode_t>(~umask(0)) & 07777;
}

bool valid_options(const copy_settings&) { return true; }
mode_t target_mode(const copy_settings& s, mode_t m) { return s.keep_permissions ? m : m & s.keep_mask; }
int copy_path(const char*, const char*, bool, const copy_settings&) { return 1; }
int copy_node(const char*, const char*, bool, dev_t, const ancestor_link*, const copy_settings&) { return 1; }
