#include "dupo/inode_table.hpp"

#include "support/error.hpp"
#include "support/quote.hpp"

void inode_table_init(std::uint32_t, std::uint32_t) {}
void inode_table_clear() {}
const char* note_copied(const char*, ino_t, dev_t) { return nullptr; }
int note_created(const char*) { return 0; }

int link_to_earlier_copy(const char*, const char* dest, const struct stat&, const char*) {
  report_error(0, 0, "hard links for %s are not supported yet", quote_name(dest));
  return -1;
}
