// Compiling mode expressions into steps and applying them to a base mode.
#include "nidus/mode.hpp"

#include "nidus/xstrtol.hpp"

#include <cassert>
#include <cstdlib>

namespace {

// The bits of one permission kind (read, write or execute) in each class.
struct permission_kind {
  mode_t user;
  mode_t group;
  mode_t other;
  constexpr mode_t all() const { return user | group | other; }
};

constexpr permission_kind read_kind{S_IRUSR, S_IRGRP, S_IROTH};
constexpr permission_kind write_kind{S_IWUSR, S_IWGRP, S_IWOTH};
constexpr permission_kind exec_kind{S_IXUSR, S_IXGRP, S_IXOTH};
constexpr permission_kind kinds[] = {read_kind, write_kind, exec_kind};

// The bits that each octal digit stands for, most significant digit first;
// within a digit, the bits of the values 4, 2 and 1.
constexpr mode_t octal_digit_bits[4][3] = {
    {S_ISUID, S_ISGID, S_ISVTX},
    {read_kind.user, write_kind.user, exec_kind.user},
    {read_kind.group, write_kind.group, exec_kind.group},
    {read_kind.other, write_kind.other, exec_kind.other},
};
constexpr int octal_digits = 4;
constexpr int bits_per_digit = 3;

// Four digits of three bits are twelve bits: 07777 shifts down to 0 and is accepted, 010000 leaves
// 1 and is refused.
bool exceeds_octal_digits(unsigned long value) {
  return (value >> (octal_digits * bits_per_digit)) != 0;
}

// The user's number is in the standard octal encoding; the host's constants
// may place the same bits elsewhere.
mode_t mode_from_octal(unsigned long value) {
  mode_t mode = 0;
  for (int digit = 0; digit < octal_digits; ++digit) {
    // The shifts run 9, 6, 3, 0, taking the special digit first and the digit for others last. For
    // 0754 the digits come out as 0, 7, 5, 4.
    unsigned long shift = static_cast<unsigned long>((octal_digits - 1 - digit) * bits_per_digit);
    unsigned long digit_value = (value >> shift) & 7u;
    for (int bit = 0; bit < bits_per_digit; ++bit) {
      // 4u >> bit tests 4, 2, 1 in the order of the table's columns, so a digit of 5 in the group
      // row gives group read and group execute.
      if (digit_value & (4u >> bit)) mode |= octal_digit_bits[digit][bit];
    }
  }
  return mode;
}

// Each class letter brings its special bit along, which is why u+s can set S_ISUID and "u=" clears
// it. Zero means the character is not a who letter and ends the scan in compile_symbolic.
mode_t who_bits(char letter) {
  switch (letter) {
    case 'u': return S_ISUID | S_IRWXU;
    case 'g': return S_ISGID | S_IRWXG;
    case 'o': return S_ISVTX | S_IRWXO;
    case 'a': return all_mode_bits;
    default: return 0;
  }
}

// Unlike who_bits this leaves the special bits out: copying a class takes read, write and execute
// alone.
mode_t class_bits(char letter) {
  switch (letter) {
    case 'u': return S_IRWXU;
    case 'g': return S_IRWXG;
    case 'o': return S_IRWXO;
    default: return 0;
  }
}

bool is_operator(char c) { return c == '+' || c == '-' || c == '='; }

// Reads the permission letters of one operation into `step`. Returns false
// when a copy letter follows a letter that already added bits.
[[nodiscard]] bool read_permission_letters(const char*& p, mode_step& step) {
  for (;; ++p) {
    switch (*p) {
      case 'r': step.bits |= step.scope & read_kind.all(); break;
      case 'w': step.bits |= step.scope & write_kind.all(); break;
      case 'x': step.bits |= step.scope & exec_kind.all(); break;
      case 'X':
        step.bits |= step.scope & exec_kind.all();
        step.modifiers |= conditional_exec;
        break;
      case 's': step.bits |= step.scope & (S_ISUID | S_ISGID); break;
      case 't': step.bits |= step.scope & S_ISVTX; break;
      case 'u':
      case 'g':
      case 'o':
        if (step.bits != 0) return false;
        step.bits = class_bits(*p);
        step.modifiers |= copy_class;
        break;
      default: return true;
    }
  }
}

[[nodiscard]] mode_outcome compile_symbolic(const char* text, mode_step_list& steps) {
  const char* p = text;
  for (;;) {
    mode_t scope = 0;
    for (; who_bits(*p) != 0; ++p) scope |= who_bits(*p);
    if (scope == 0) scope = all_mode_bits;

    while (is_operator(*p)) {
      mode_step* step = steps.append({*p, 0, scope, 0});
      if (step == nullptr) return mode_outcome::out_of_memory;
      ++p;
      if (!read_permission_letters(p, *step)) return mode_outcome::invalid;
    }

    if (*p == '\0') break;
    if (*p != ',') return mode_outcome::invalid;
    ++p;
  }
  return steps.steps().empty() ? mode_outcome::invalid : mode_outcome::steps;
}

// The bits of `current` in the class `source` (S_IRWXU, S_IRWXG or S_IRWXO),
// each given to all three classes.
mode_t spread_class(mode_t current, mode_t source) {
  mode_t spread = 0;
  for (const permission_kind& kind : kinds) {
    // For each kind the source's own bit decides for all three classes: a user class of 0500
    // spreads to 0555.
    mode_t source_bit = source == S_IRWXU ? kind.user : source == S_IRWXG ? kind.group : kind.other;
    if (current & source_bit) spread |= kind.all();
  }
  return spread;
}

mode_t effective_bits(const mode_step& step, mode_t base_mode, mode_t result) {
  if (step.modifiers & copy_class) {
    // The source is read from the mode built so far. For g=u on 0754, current is 0700, which
    // spreads to 0777 and is cut to 0070 by the scope; the caller then gets 0774.
    mode_t current = result & step.bits;
    // `bits` can hold two classes when a letter follows the copy letter, and the first match in
    // the order user, group, other decides. For 0470, from u=gr, that is the user class.
    mode_t source = (step.bits & S_IRWXU) ? S_IRWXU : (step.bits & S_IRWXG) ? S_IRWXG : S_IRWXO;
    return (current | spread_class(current, source)) & step.scope;
  }
  mode_t bits = step.bits;
  // The directory test uses the base mode, as `result` has no type bits, while the execute test
  // uses `result`, so earlier steps count: a-x,a+X on 0755 stays at 0644.
  if ((step.modifiers & conditional_exec) && !S_ISDIR(base_mode) &&
      (result & exec_kind.all()) == 0) {
    bits &= ~exec_kind.all();
  }
  return bits;
}

}  // namespace

mode_step_list::~mode_step_list() { clear(); }

mode_step* mode_step_list::append(const mode_step& step) {
  if (count_ == capacity_) {
    // Capacity goes 4, 8, 16 and so on. A failed realloc leaves the old block valid, so the
    // members are updated only after success and the list stays as it was.
    std::size_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    void* grown = std::realloc(items_, capacity * sizeof(mode_step));
    if (grown == nullptr) return nullptr;
    items_ = static_cast<mode_step*>(grown);
    capacity_ = capacity;
  }
  // `step` must not refer to an element of this same list, since the growth above may have moved
  // the array.
  items_[count_] = step;
  return &items_[count_++];
}

void mode_step_list::clear() {
  std::free(items_);
  items_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

mode_outcome compile_mode_expression(const char* text, mode_step_list& steps) {
  steps.clear();
  mode_outcome outcome;
  unsigned long value = 0;
  if (parse_unsigned(text, 8, value) == number_result::ok) {
    if (exceeds_octal_digits(value)) {
      outcome = mode_outcome::invalid;
    } else if (steps.append({'=', 0, all_mode_bits, mode_from_octal(value)}) == nullptr) {
      outcome = mode_outcome::out_of_memory;
    } else {
      outcome = mode_outcome::steps;
    }
  } else {
    outcome = compile_symbolic(text, steps);
  }
  // No partial list survives a failure.
  if (outcome != mode_outcome::steps) steps.clear();
  return outcome;
}

mode_t apply_mode_steps(mode_t base_mode, std::span<const mode_step> steps) {
  // The type bits are dropped from the result but stay in base_mode, which effective_bits needs
  // for `X`.
  mode_t result = base_mode & all_mode_bits;
  for (const mode_step& step : steps) {
    // Computed before the operator changes `result`, so a `=` step can still copy from bits, or
    // see execute bits, that it is about to clear.
    mode_t effective = effective_bits(step, base_mode, result);
    switch (step.op) {
      case '+': result |= effective; break;
      case '-': result &= ~effective; break;
      default:
        assert(step.op == '=');
        // Clearing the whole scope first is what removes bits the step does not name: "u=" turns
        // 04755 into 055, losing S_ISUID too.
        result = (result & ~step.scope) | effective;
        break;
    }
  }
  return result;
}
