// Permission-mode expressions as `-m` takes them: an octal number up to
// 7777, or comma-separated symbolic clauses of who letters (ugoa),
// operators (+-=) and permission letters (rwxXst, or one of ugo to copy a
// class). A text is compiled once into an ordered list of steps, which is
// then applied to a base mode. An expression touches all_mode_bits and no
// others.
#pragma once

#include <cstddef>
#include <span>
#include <sys/stat.h>
#include <sys/types.h>

#include "support/file_checks.hpp"

// Flags in mode_step::modifiers.
enum : unsigned char {
  conditional_exec = 1 << 0,  // `X`: execute only for a directory, or where an execute bit is set
  copy_class = 1 << 1,        // `u`, `g`, `o` after an operator
};

// One compiled operation.
struct mode_step {
  char op;                  // '+' adds bits, '-' removes them, '=' sets the scope to them
  unsigned char modifiers;  // conditional_exec, copy_class
  mode_t scope;             // the bits this step may change
  mode_t bits;              // bits to add, remove or set; for copy_class the
                            // source class (S_IRWXU, S_IRWXG or S_IRWXO), possibly
                            // with permission bits of later letters ORed in
};

// The steps of one compiled expression. It owns its storage and is the only
// thing that grows it, so a failed growth can be reported instead of ending
// the run from inside the compiler.
class mode_step_list {
 public:
  mode_step_list() = default;
  mode_step_list(const mode_step_list&) = delete;
  mode_step_list& operator=(const mode_step_list&) = delete;
  ~mode_step_list();

  // Appends `step`; returns a pointer to the stored copy, or null when memory
  // ran out (the list is then unchanged).
  mode_step* append(const mode_step& step);
  // Drops every step and releases the storage.
  void clear();

  std::span<const mode_step> steps() const { return {items_, count_}; }

 private:
  mode_step* items_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

enum class mode_outcome {
  steps,          // `steps` holds at least one step
  invalid,        // the text is not a mode expression
  out_of_memory,  // storing a step failed
};

// Compiles `text` into `steps` (which is cleared first). Unless the outcome
// is mode_outcome::steps, `steps` is left empty.
//   755, 0755, +755, " 755" => one step: '=' all_mode_bits 0755
//   7777 => one step setting all twelve bits     10000, 8, 755x, -7, "" => invalid
//   "=" => '=' with no bits      "+", "u+" => steps that change nothing
//   a, u, "," => invalid         u+x,a  u+x,  ,u+x => valid
//   u=rg => invalid (copy letter after a bit)    u=tg, u=gr => valid
[[nodiscard]] mode_outcome compile_mode_expression(const char* text, mode_step_list& steps);

// Applies `steps` to `base_mode`, first to last. File-type bits of
// `base_mode` only decide whether `X` sees a directory; the result holds
// no more than all_mode_bits.
//   (0754, g=u) => 0774    (0600, go=u) => 0666
//   (0644, a+X) => 0644    (0744, a+X) => 0755    (0755, +w) => 0777
[[nodiscard]] mode_t apply_mode_steps(mode_t base_mode, std::span<const mode_step> steps);
