// The register of copied source directories: one array per field, an
// open-addressed index on the identities, and the names as tails.
#include "dupo/dir_register.hpp"

#include <algorithm>
#include <cstring>

#include "support/xalloc.hpp"

namespace {

constexpr std::size_t first_index_size = 1024;  // a power of two

std::size_t slot_of(const file_identity& identity, std::size_t slots) {
  auto h = static_cast<std::uint64_t>(identity.inode) * 0x9E3779B97F4A7C15u;
  h ^= static_cast<std::uint64_t>(identity.device) + (h >> 29);
  return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9u >> 32) & (slots - 1);
}

}  // namespace

file_identity dir_register::identity_of_record(dir_record record) const {
  return {device_numbers_[devices_[record]], inodes_[record]};
}

std::size_t dir_register::find_slot(const file_identity& identity) const {
  std::size_t slot = slot_of(identity, index_.size());
  while (index_[slot] != 0 && !same_identity(identity_of_record(index_[slot] - 1), identity))
    slot = (slot + 1) & (index_.size() - 1);
  return slot;
}

void dir_register::make_room() {
  if (!index_.empty() && (inodes_.size() + 1) * 4 <= index_.size() * 3) return;
  const std::size_t size = index_.empty() ? first_index_size : index_.size() * 2;
  index_.assign(size, 0);
  for (std::size_t record = 0; record < inodes_.size(); ++record)
    index_[find_slot(identity_of_record(static_cast<dir_record>(record)))] =
        static_cast<std::uint32_t>(record + 1);
}

std::uint16_t dir_register::device_index(dev_t device) {
  const auto found = std::find(device_numbers_.begin(), device_numbers_.end(), device);
  if (found != device_numbers_.end())
    return static_cast<std::uint16_t>(found - device_numbers_.begin());
  if (device_numbers_.size() > UINT16_MAX) out_of_memory();
  device_numbers_.push_back(device);
  return static_cast<std::uint16_t>(device_numbers_.size() - 1);
}

void dir_register::clear() { *this = dir_register{}; }

dir_record dir_register::meet_source_dir(const file_identity& source, dir_record parent,
                                         const char* dest_shown, std::size_t parent_length,
                                         dir_record& recorded) {
  if (!index_.empty()) {
    const std::uint32_t held = index_[find_slot(source)];
    if (held != 0) return held - 1;
  }
  const char* tail = parent == no_dir_record ? dest_shown : dest_shown + parent_length;
  const std::size_t length = std::strlen(tail);
  if (inodes_.size() >= no_dir_record - 1 || tails_.size() + length > UINT32_MAX) out_of_memory();
  make_room();
  recorded = static_cast<dir_record>(inodes_.size());
  inodes_.push_back(source.inode);
  devices_.push_back(device_index(source.device));
  parents_.push_back(parent);
  tails_.insert(tails_.end(), tail, tail + length);
  tail_ends_.push_back(static_cast<std::uint32_t>(tails_.size()));
  index_[find_slot(source)] = recorded + 1;
  return no_dir_record;
}

const char* dir_register::dir_copy_name(dir_record record) {
  shown_.clear();
  // Tails from the last to the first, each put in front.
  for (dir_record at = record; at != no_dir_record; at = parents_[at]) {
    const std::uint32_t begin = at == 0 ? 0 : tail_ends_[at - 1];
    const auto first = tails_.begin() + begin;
    shown_.insert(shown_.begin(), first, first + (tail_ends_[at] - begin));
  }
  return shown_.c_str();
}
