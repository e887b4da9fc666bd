#include "dupo/backup.hpp"

std::string plain_backup_suffix = "~";

backup_type choose_backup_type(const char*, const char*, void (*)()) { return backup_existing; }

std::string make_backup_name(const char* file, backup_type) {
  return std::string(file) + plain_backup_suffix;
}
