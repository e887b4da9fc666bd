// The per-directory index of numbered backups: filled from one listing,
// updated as backups are made, asked for the highest number of a base name.
#include "dupo/backup_numbers.hpp"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <utility>

#include "dupo/backup_name_syntax.hpp"

namespace {

std::string folded(std::string_view text) {
  std::string result(text.size(), '\0');
  std::transform(text.begin(), text.end(), result.begin(),
                 [](char c) { return static_cast<char>(fold_case(c)); });
  return result;
}

}  // namespace

template <typename keeper>
void backup_number_index::for_each_stop(std::string_view entry, keeper keep) {
  const std::size_t length = entry.size();
  if (length < 2 || entry.back() != '~') return;
  std::size_t digits_at = length - 1;
  while (digits_at > 0 && is_digit(entry[digits_at - 1])) --digits_at;
  auto stop_at = [&](std::size_t stop, int number) {
    // The walk compares the first characters before anything else, so it
    // never stops before one has been passed.
    if (stop != 0 && number != 0) keep(stop, number);
  };
  // A stop inside the digits reads the digits after it.
  for (std::size_t stop = digits_at; stop + 1 < length; ++stop)
    stop_at(stop, number_of_digits(entry.substr(stop, length - 1 - stop)));
  // A stop at ".digits~" or ".~digits~" reads them all.
  const int whole = number_of_digits(entry.substr(digits_at, length - 1 - digits_at));
  if (digits_at >= 1 && entry[digits_at - 1] == '.') stop_at(digits_at - 1, whole);
  if (digits_at >= 2 && entry[digits_at - 1] == '~' && entry[digits_at - 2] == '.')
    stop_at(digits_at - 2, whole);
}

void backup_number_index::add(std::string_view entry) {
  if (entries_.contains(std::string(entry))) return;
  bool kept = false;
  for_each_stop(entry, [&](std::size_t stop, int number) {
    kept = true;
    tails_[folded(entry.substr(0, stop))].push_back({fold_case(entry[stop]), number, entry.size()});
  });
  if (kept) entries_.emplace(entry);
}

void backup_number_index::remove(std::string_view entry) {
  if (entries_.erase(std::string(entry)) == 0) return;
  const auto length = entry.size();
  for_each_stop(entry, [&](std::size_t stop, int number) {
    std::vector<tail>& tails = tails_[folded(entry.substr(0, stop))];
    const unsigned char next = fold_case(entry[stop]);
    const auto found = std::find_if(tails.begin(), tails.end(), [&](const tail& t) {
      return t.next == next && t.number == number && t.length == length;
    });
    if (found != tails.end()) tails.erase(found);
  });
}

int backup_number_index::highest(std::string_view base) const {
  const std::string key = folded(base);
  int best = 0;
  for (std::size_t stop = 1; stop <= key.size(); ++stop) {
    const auto found = tails_.find(key.substr(0, stop));
    if (found == tails_.end()) continue;
    for (const tail& t : found->second) {
      if (t.length < key.size()) continue;
      // Short of the base's end, the walk stops only where the two differ.
      if (stop < key.size() && t.next == static_cast<unsigned char>(key[stop])) continue;
      best = std::max(best, t.number);
    }
  }
  return best;
}

backup_number_index& backup_numbering::index_of(const file_identity& directory, bool& fresh) {
  auto [at, inserted] = by_directory_.try_emplace(std::pair{directory.device, directory.inode});
  fresh = inserted;
  return at->second;
}

backup_number_index* backup_numbering::known_index(const file_identity& directory) {
  const auto found = by_directory_.find(std::pair{directory.device, directory.inode});
  return found == by_directory_.end() ? nullptr : &found->second;
}

void backup_numbering::forget(const file_identity& directory) {
  by_directory_.erase(std::pair{directory.device, directory.inode});
}

namespace {

// Puts every entry of the directory that holds `at.file` into `index`.
// False when the directory cannot be read to its end.
bool read_backup_numbers(const backup_place& at, backup_number_index& index) {
  dir_stream listing = listing_of(at);
  if (listing.get() == nullptr) return false;
  while (const dirent* entry = readdir(listing.get())) index.add(entry->d_name);
  return listing.close() == 0;
}

}  // namespace

void backup_numbering::refresh(const backup_place& at) {
  file_identity directory;
  if (!directory_identity(at, directory)) return;
  backup_number_index* index = known_index(directory);
  if (index == nullptr) return;
  if (name_taken(at, at.file)) {
    index->add(component_of(at));
  } else {
    index->remove(component_of(at));
  }
}

int backup_numbering::known_highest(const backup_place& at) {
  file_identity directory;
  if (!directory_identity(at, directory)) return 0;
  bool fresh = false;
  backup_number_index& index = index_of(directory, fresh);
  if (fresh && !read_backup_numbers(at, index)) {
    forget(directory);
    return 0;
  }
  return index.highest(component_of(at));
}

backup_index_refresh::~backup_index_refresh() {
  if (kind_ == backup_none || !numbering_.any()) return;
  numbering_.refresh(backup_place{directory_fd_, name_.c_str()});
  if (!backup_name_.empty()) numbering_.refresh(backup_place{directory_fd_, backup_name_.c_str()});
}
