// The directory listings of the removal walk. Each level being emptied
// reads its directory straight from the descriptor it was entered by, and
// keeps that listing, with its position, while the levels below it are
// emptied, so that it goes on where it stood instead of reading again
// from the start. Only the outermost levels keep theirs (a descriptor and
// a buffer each); a level deeper than that closes the listing of the level
// above, which then reads its directory again from the start. Failures are
// reported with the working directory's display name and make the level's
// status removal_failed.
#pragma once

#include <cstddef>
#include <memory>

#include "erado/entry.hpp"

// One listed entry; the name stays valid until the next read of its
// listing.
struct listed_entry {
  const char* name;
  unsigned char type;  // a DT_ value, DT_UNKNOWN when the listing does not tell
};

class level_listing {
 public:
  // The listing of the working directory, just entered by descriptor
  // `entered` (owned from now on), or -1 when it was entered without one
  // that can be read: the listing is then opened by name.
  explicit level_listing(int entered);
  level_listing(const level_listing&) = delete;
  level_listing& operator=(const level_listing&) = delete;
  // Closes what is still open, without a report.
  ~level_listing();

  // Readies the listing to be read from the start: the entered descriptor
  // is used once; after that, or without one, the working directory is
  // opened. False when it cannot be opened: after "cannot open directory
  // NAME" with the error and `status` made removal_failed, or silently
  // when the directory has gone under `force`.
  bool open(const removal_options& options, removal_status& status);

  // Whether it is open: a deeper level closes it.
  bool is_open() const { return fd_ >= 0; }

  // The next entry, "." and ".." included; null at its end or after a read
  // error, which ends a listing as its end does. REQUIRES: is_open().
  const listed_entry* next();

  // Closes it, if open; a failed close is reported as "closing directory
  // NAME" with the error and makes `status` removal_failed.
  void close(removal_status& status);

  // The listing of the level above this one, which a level deeper than the
  // kept ones closes (a failed close reports "NAME" with the error).
  void close_above(removal_status& status);

 private:
  int fd_ = -1;
  bool entered_unused_ = false;  // fd_ is the entered descriptor, not read yet
  std::unique_ptr<char[]> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  listed_entry current_{};
  level_listing* above_ = nullptr;
};

// How many of the outermost levels keep their listings open below them.
constexpr std::size_t kept_listings = 64;

// `entry` for listed entry `name`, with the file type the listing gave
// (`type`, a DT_ value) when it gave one; the identity stays unknown, to be
// read before a directory is entered.
void entry_spec_from_listing(entry_spec& entry, const char* name, unsigned char type);
