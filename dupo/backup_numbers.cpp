// The per-directory index of numbered backups: filled from one listing,
// updated as backups are made, asked for the highest number of a base name.
#include "dupo/backup_numbers.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "dupo/backup_text.hpp"

namespace {

std::string folded(std::string_view text) {
  std::string result(text.size(), '\0');
  std::transform(text.begin(), text.end(), result.begin(),
                 [](char c) { return static_cast<char>(fold_case(c)); });
  return result;
}

using directory_key = std::pair<dev_t, ino_t>;

std::map<directory_key, backup_number_index>& indexes() {
  static std::map<directory_key, backup_number_index> by_directory;
  return by_directory;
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

bool backup_number_index::any() { return !indexes().empty(); }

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

backup_number_index& backup_index_of(dev_t device, ino_t inode, bool& fresh) {
  auto [at, inserted] = indexes().try_emplace(directory_key{device, inode});
  fresh = inserted;
  return at->second;
}

backup_number_index* known_backup_index(dev_t device, ino_t inode) {
  const auto found = indexes().find(directory_key{device, inode});
  return found == indexes().end() ? nullptr : &found->second;
}

void forget_backup_index(dev_t device, ino_t inode) { indexes().erase(directory_key{device, inode}); }
