// Mode expressions: any text compiles to a valid outcome, and the steps it
// gives change only the twelve mode bits, each step only inside its scope.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nidus/mode.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// The value of `text` when it is what the octal form accepts: blanks, an
// optional plus sign and nothing but octal digits; -1 otherwise.
long octal_value(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) != nullptr) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  if (at == text.size() || text.size() - at > 8) return -1;
  long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '7') return -1;
    value = value * 8 + (text[at] - '0');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input{data, size};
  const unsigned high = input.byte();
  const unsigned low = input.byte();
  const mode_t base =
      static_cast<mode_t>((high << 8 | low) & 07777) | ((high & 0x80) != 0 ? S_IFDIR : S_IFREG);
  const std::string text = input.text();

  mode_step_list steps;
  mode_outcome outcome = compile_mode_expression(text.c_str(), steps);
  if (outcome != mode_outcome::steps) {
    require(outcome == mode_outcome::invalid, "only memory can run out");
    require(steps.steps().empty(), "a failed compilation leaves no steps");
  }

  const long octal = octal_value(text);
  if (octal >= 0 && octal <= 07777) {
    require(outcome == mode_outcome::steps && steps.steps().size() == 1, "octal is one step");
    require(apply_mode_steps(base, steps.steps()) == static_cast<mode_t>(octal),
            "octal sets the mode");
  }
  if (octal > 07777) require(outcome == mode_outcome::invalid, "octal above 7777 is invalid");

  // Applying the list is applying its steps one after another, and no step
  // reaches outside its scope or against its operator.
  mode_t folded = base;
  for (const mode_step& step : steps.steps()) {
    require(step.op == '+' || step.op == '-' || step.op == '=', "an operator");
    require((step.scope & ~all_mode_bits) == 0, "scope within the mode bits");
    const mode_t before = folded & all_mode_bits;
    const mode_t after = apply_mode_steps(folded, {&step, 1});
    require((after & ~all_mode_bits) == 0, "result within the mode bits");
    require(((before ^ after) & ~step.scope) == 0, "a step changes only its scope");
    if (step.op == '+') require((after & before) == before, "+ only adds");
    if (step.op == '-') require((after & ~before) == 0, "- only removes");
    folded = (folded & S_IFMT) | after;
  }
  require(apply_mode_steps(base, steps.steps()) == (folded & all_mode_bits),
          "a list applies step by step");

  // Compiling is repeatable.
  mode_step_list again;
  require(compile_mode_expression(text.c_str(), again) == outcome, "same outcome twice");
  require(again.steps().size() == steps.steps().size(), "same steps twice");
  return 0;
}
