// The names one level of the removal walk no longer offers: entries that
// were declined or failed are passed over when the walk reads their
// directory again. Also the hashing of names that the set is built on.
#pragma once

#include <cstddef>

struct chained_table;
struct table_tuning;

// Empty until the first name is added, and freed with the level that owns
// it. The set holds pointers: every name added must outlive the set.
class skip_set {
 public:
  // Its table has `tuning` (null for the default one).
  explicit skip_set(const table_tuning* tuning = nullptr) : tuning_(tuning) {}
  skip_set(const skip_set&) = delete;
  skip_set& operator=(const skip_set&) = delete;
  ~skip_set();

  bool contains(const char* name) const;
  // Records `name`. Running out of memory ends the run with "memory
  // exhausted", status 1: a name that could not be recorded would be
  // offered again and again.
  void add(char* name);

 private:
  const table_tuning* tuning_;
  chained_table* table_ = nullptr;
};

// The ELF hash of a name modulo `bucket_count` (bytes taken as signed).
std::size_t entry_name_hash(const void* name, std::size_t bucket_count);

// True when the two names are identical strings.
bool entry_names_equal(const void* a, const void* b);
