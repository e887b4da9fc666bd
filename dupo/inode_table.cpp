// The table of copied sources by device and inode, of directories made, and
// of what each copy made, for the hard-link step.
#include "dupo/inode_table.hpp"

#include <cassert>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "support/xalloc.hpp"

namespace {

file_identity identity_of(const inode_entry& entry) {
  return {entry.device_number, entry.inode_number};
}

// The entry for (inode, device) on the chain starting at `head`, or null.
const inode_entry* find_in_chain(const inode_entry* head, ino_t inode, dev_t device) {
  for (const inode_entry* entry = head; entry != nullptr; entry = entry->chain_next) {
    if (same_identity(identity_of(*entry), file_identity{device, inode})) return entry;
  }
  return nullptr;
}

// Empties the chains without touching the pool's size or the kept names;
// growth needs exactly this, clear adds the release of the names.
void empty_chains(inode_table& table) {
  table.entries_used = 0;
  table.buckets.assign(table.bucket_count, nullptr);
}

// Doubles the pool and the bucket array and chains the kept entries anew,
// each in the pool slot it already had.
void grow(inode_table& table) {
  if (table.entry_capacity > UINT32_MAX / 2 || table.bucket_count > UINT32_MAX / 2) {
    out_of_memory();
  }
  const std::uint32_t kept = table.entries_used;
  table.entry_capacity *= 2;
  table.bucket_count *= 2;
  table.entry_pool.resize(table.entry_capacity);
  empty_chains(table);
  for (std::uint32_t i = 0; i < kept; ++i) {
    const inode_entry entry = table.entry_pool[i];
    const char* found = inode_table_find_or_add(table, entry.inode_number, entry.device_number,
                                                entry.dest_name);
    assert(found == nullptr && "kept entries are distinct");
    (void)found;
  }
}

// What is known of the copy made for a slot's source. A directory the
// operand created is recorded as copied to itself, and a whole tree of them
// is the common case, so that needs no identity of its own: only copies
// made elsewhere (files with further names) keep one, by slot.
enum class made_kind : std::uint8_t { unknown, itself, elsewhere };

}  // namespace

// The record's own copies of the names given to note_copied and note_created,
// one per pool slot. A walk hands over names that extend earlier ones
// ("d" then "d/e" then "d/e/f"), so each is kept as the slot of an earlier
// name that is its prefix plus the bytes that follow: memory grows with the
// number of names, not with their depth. Released on clear, with what is
// known of each slot's copy.
struct copied_sources::kept_names {
  struct part {
    std::uint32_t prefix_slot;  // no_prefix when the tail is the whole name
    std::uint32_t tail_begin;   // in tail_bytes
    std::uint32_t tail_length;
  };
  static constexpr std::uint32_t no_prefix = UINT32_MAX;
  std::vector<part> parts;  // indexed by pool slot
  std::string tail_bytes;
  // The most recent names that are prefixes of one another, shortest first,
  // as (slot, length); `deepest` is the full text of the last, so the text
  // of each is a prefix of it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nested;
  std::string deepest;
  std::string shown;  // the last name handed out
  // Per pool slot: the destination the copy made, once it was made.
  std::vector<made_kind> made;
  std::unordered_map<std::uint32_t, file_identity> made_elsewhere;
  // The slot the last record added, or no_prefix when it found one.
  std::uint32_t last_added = no_prefix;
};

namespace {

// The record's entries carry their names in its kept_names, by pool slot.
const char* const name_in_kept_names = "";

}  // namespace

void copied_sources::keep_name_of_last_entry(const char* name) {
  kept_names& the_names = *names_;
  assert(table_.entries_used == the_names.parts.size() + 1);
  const auto slot = static_cast<std::uint32_t>(the_names.parts.size());
  const std::size_t length = std::strlen(name);
  if (length > UINT32_MAX || the_names.tail_bytes.size() > UINT32_MAX - length) out_of_memory();
  auto& nested = the_names.nested;
  while (!nested.empty() &&
         !(nested.back().second <= length &&
           std::memcmp(the_names.deepest.data(), name, nested.back().second) == 0)) {
    nested.pop_back();
  }
  kept_names::part part{kept_names::no_prefix, 0, 0};
  std::size_t prefix_length = 0;
  if (!nested.empty()) {
    part.prefix_slot = nested.back().first;
    prefix_length = nested.back().second;
  }
  part.tail_begin = static_cast<std::uint32_t>(the_names.tail_bytes.size());
  part.tail_length = static_cast<std::uint32_t>(length - prefix_length);
  the_names.tail_bytes.append(name + prefix_length, length - prefix_length);
  the_names.parts.push_back(part);
  the_names.made.emplace_back();
  the_names.last_added = slot;
  nested.emplace_back(slot, static_cast<std::uint32_t>(length));
  the_names.deepest.assign(name, length);
}

const char* copied_sources::kept_name(std::uint32_t slot) {
  kept_names& the_names = *names_;
  std::string& shown = the_names.shown;
  shown.clear();
  // Tails from the last to the first, each put in front.
  for (std::uint32_t at = slot; at != kept_names::no_prefix; at = the_names.parts[at].prefix_slot) {
    const kept_names::part& part = the_names.parts[at];
    shown.insert(0, the_names.tail_bytes, part.tail_begin, part.tail_length);
  }
  return shown.c_str();
}

long copied_sources::find_slot(ino_t inode, dev_t device) const {
  const std::uint32_t bucket = inode_bucket(inode, table_.bucket_count);
  const inode_entry* entry = find_in_chain(table_.buckets[bucket], inode, device);
  return entry != nullptr ? entry - table_.entry_pool.data() : -1;
}

const char* copied_sources::record(const char* dest, ino_t inode, dev_t device) {
  if (const long slot = find_slot(inode, device); slot >= 0) {
    names_->last_added = kept_names::no_prefix;
    return kept_name(static_cast<std::uint32_t>(slot));
  }
  if (table_.entries_used >= table_.entry_capacity) grow(table_);
  const char* found = inode_table_find_or_add(table_, inode, device, name_in_kept_names);
  assert(found == nullptr);
  (void)found;
  keep_name_of_last_entry(dest);
  return nullptr;
}

std::uint32_t inode_bucket(ino_t inode, std::uint32_t bucket_count) {
  using signed_inode = std::make_signed_t<ino_t>;
  const auto wide = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(static_cast<signed_inode>(inode)));
  return static_cast<std::uint32_t>(wide % bucket_count);
}

const char* inode_table_find_or_add(inode_table& table, ino_t inode, dev_t device,
                                    const char* name) {
  assert(table.bucket_count > 0 && table.buckets.size() == table.bucket_count);
  const std::uint32_t bucket = inode_bucket(inode, table.bucket_count);
  if (const inode_entry* entry = find_in_chain(table.buckets[bucket], inode, device)) {
    return entry->dest_name;
  }
  assert(table.entries_used < table.entry_capacity);
  inode_entry& fresh = table.entry_pool[table.entries_used++];
  fresh.inode_number = inode;
  fresh.device_number = device;
  fresh.dest_name = name;
  fresh.chain_next = table.buckets[bucket];
  table.buckets[bucket] = &fresh;
  return nullptr;
}

copied_sources::copied_sources(std::uint32_t bucket_count, std::uint32_t entry_capacity)
    : names_(std::make_unique<kept_names>()) {
  assert(bucket_count > 0 && entry_capacity > 0);
  table_.bucket_count = bucket_count;
  table_.entry_capacity = entry_capacity;
  table_.entry_pool.assign(entry_capacity, inode_entry{});
  empty_chains(table_);
}

copied_sources::~copied_sources() = default;

void copied_sources::clear() {
  empty_chains(table_);
  *names_ = kept_names{};
}

const char* copied_sources::note_copied(const char* dest, ino_t inode, dev_t device) {
  return record(dest, inode, device);
}

void copied_sources::note_created(const char* dest, const struct stat& made) {
  if (record(dest, made.st_ino, made.st_dev) == nullptr) note_copy_made(made);
}

void copied_sources::note_copy_made(const struct stat& made) {
  kept_names& the_names = *names_;
  const std::uint32_t slot = the_names.last_added;
  if (slot == kept_names::no_prefix) return;
  const inode_entry& entry = table_.entry_pool[slot];
  if (same_identity(made, identity_of(entry))) {
    the_names.made[slot] = made_kind::itself;
    the_names.made_elsewhere.erase(slot);
  } else {
    the_names.made[slot] = made_kind::elsewhere;
    the_names.made_elsewhere[slot] = identity_of(made);
  }
}

bool copied_sources::earlier_copy_made(ino_t inode, dev_t device, file_identity& made) const {
  const long slot = find_slot(inode, device);
  if (slot < 0) return false;
  const auto at = static_cast<std::uint32_t>(slot);
  switch (names_->made[at]) {
    case made_kind::unknown: return false;
    case made_kind::itself: made = file_identity{device, inode}; return true;
    case made_kind::elsewhere: made = names_->made_elsewhere.at(at); return true;
  }
  return false;
}
