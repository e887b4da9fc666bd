// The names of one directory as the walk keeps them: read once straight
// from the directory's descriptor into one block, each name with the type
// the listing gave it.
#pragma once

#include <cstddef>
#include <memory>

// One block of entries, each a type byte (a DT_ value, DT_UNKNOWN where the
// listing does not tell) followed by the NUL-terminated name. The block is
// never changed or moved after the reading, whatever happens to the list or
// the walk, so a name handed out stays valid for as long as the list.
class name_list {
 public:
  struct entry {
    const char* name;
    unsigned char type;
  };

  // Reads the entries of the directory open as `fd` from its current
  // position (a descriptor just opened: its start), "." and ".." left out.
  // Returns false with errno set, the list left empty, when it cannot.
  bool read(int fd);

  // The next name not handed out yet, or null when all were.
  const char* next();
  // The type the listing gave the name `next` last handed out.
  unsigned char last_type() const { return last_type_; }

  // Walks the entries without handing them out: the entry at `at` into
  // `found` and `at` moved past it; false at the end. Start `at` at 0.
  bool peek(std::size_t& at, entry& found) const;

 private:
  struct freer {
    void operator()(char* block) const;
  };
  std::unique_ptr<char, freer> block_;
  std::size_t size_ = 0;
  std::size_t next_ = 0;
  unsigned char last_type_ = 0;
};
