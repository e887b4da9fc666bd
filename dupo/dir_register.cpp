// The register of copied source directories: one array per field, an
// open-addressed index on the identities, and the names as tails.
#include "dupo/dir_register.hpp"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "support/xalloc.hpp"

namespace {

// Deques: growing never copies what is kept, so the register costs what it
// holds and no more while it grows.
struct registry {
  std::deque<ino_t> inodes;
  std::deque<std::uint16_t> devices;  // indexes into device_numbers
  std::deque<std::uint32_t> parents;
  std::deque<std::uint32_t> tail_ends;  // a record's tail ends here in `tails`
  std::deque<char> tails;               // and starts where the one before ends
  std::vector<dev_t> device_numbers;
  std::vector<std::uint32_t> index;  // record + 1 per slot, 0 for an empty slot
  std::string shown;
};

registry the_register;

constexpr std::size_t first_index_size = 1024;  // a power of two

std::size_t slot_of(const file_identity& identity, std::size_t slots) {
  auto h = static_cast<std::uint64_t>(identity.inode) * 0x9E3779B97F4A7C15u;
  h ^= static_cast<std::uint64_t>(identity.device) + (h >> 29);
  return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9u >> 32) & (slots - 1);
}

file_identity identity_of_record(dir_record record) {
  const registry& r = the_register;
  return {r.device_numbers[r.devices[record]], r.inodes[record]};
}

// The slot holding `identity`, or the empty slot where it goes.
std::size_t find_slot(const file_identity& identity) {
  const std::vector<std::uint32_t>& index = the_register.index;
  std::size_t slot = slot_of(identity, index.size());
  while (index[slot] != 0 && !same_identity(identity_of_record(index[slot] - 1), identity))
    slot = (slot + 1) & (index.size() - 1);
  return slot;
}

// Doubles the index, or makes the first, when one more record would fill
// it past three quarters.
void make_room() {
  registry& r = the_register;
  if (!r.index.empty() && (r.inodes.size() + 1) * 4 <= r.index.size() * 3) return;
  const std::size_t size = r.index.empty() ? first_index_size : r.index.size() * 2;
  r.index.assign(size, 0);
  for (std::size_t record = 0; record < r.inodes.size(); ++record)
    r.index[find_slot(identity_of_record(static_cast<dir_record>(record)))] =
        static_cast<std::uint32_t>(record + 1);
}

// A tree spans a handful of file systems; an index of two bytes holds them
// all (more than that many is taken as running out of room).
std::uint16_t device_index(dev_t device) {
  std::vector<dev_t>& known = the_register.device_numbers;
  const auto found = std::find(known.begin(), known.end(), device);
  if (found != known.end()) return static_cast<std::uint16_t>(found - known.begin());
  if (known.size() > UINT16_MAX) out_of_memory();
  known.push_back(device);
  return static_cast<std::uint16_t>(known.size() - 1);
}

}  // namespace

void dir_register_clear() {
  registry fresh;
  std::swap(the_register, fresh);
}

dir_record meet_source_dir(const file_identity& source, dir_record parent, const char* dest_shown,
                           std::size_t parent_length, dir_record& recorded) {
  registry& r = the_register;
  if (!r.index.empty()) {
    const std::uint32_t held = r.index[find_slot(source)];
    if (held != 0) return held - 1;
  }
  const char* tail = parent == no_dir_record ? dest_shown : dest_shown + parent_length;
  const std::size_t length = std::strlen(tail);
  if (r.inodes.size() >= no_dir_record - 1 || r.tails.size() + length > UINT32_MAX) out_of_memory();
  make_room();
  recorded = static_cast<dir_record>(r.inodes.size());
  r.inodes.push_back(source.inode);
  r.devices.push_back(device_index(source.device));
  r.parents.push_back(parent);
  r.tails.insert(r.tails.end(), tail, tail + length);
  r.tail_ends.push_back(static_cast<std::uint32_t>(r.tails.size()));
  r.index[find_slot(source)] = recorded + 1;
  return no_dir_record;
}

const char* dir_copy_name(dir_record record) {
  registry& r = the_register;
  r.shown.clear();
  // Tails from the last to the first, each put in front.
  for (dir_record at = record; at != no_dir_record; at = r.parents[at]) {
    const std::uint32_t begin = at == 0 ? 0 : r.tail_ends[at - 1];
    const auto first = r.tails.begin() + begin;
    r.shown.insert(r.shown.begin(), first, first + (r.tail_ends[at] - begin));
  }
  return r.shown.c_str();
}
