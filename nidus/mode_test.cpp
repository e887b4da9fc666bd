// Unit tests of mode expressions: compiled steps, applied results, invalid texts.
#include "nidus/mode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Found by argument-dependent lookup, so they live beside mode_step.
static bool operator==(const mode_step& a, const mode_step& b) {
  // Every field is compared, so two steps that act alike but are encoded differently count as
  // different.
  return a.op == b.op && a.modifiers == b.modifiers && a.scope == b.scope && a.bits == b.bits;
}

// GoogleTest calls this to show a step when a comparison fails. The modifiers are cast to int so
// that they print as a number and not as a character, and the stream is set back to decimal
// because std::oct would otherwise stay in force for later output.
static void PrintTo(const mode_step& step, std::ostream* out) {
  *out << "{" << step.op << " modifiers " << int(step.modifiers) << " scope " << std::oct
       << step.scope << " bits " << step.bits << std::dec << "}";
}

namespace {

// Modes here are written in the POSIX encoding, which this host uses.
constexpr mode_t regular = S_IFREG;
// The type bits matter to `X` alone: a+X leaves a regular 0644 as it is but makes a directory's
// 0644 into 0755.
constexpr mode_t directory = S_IFDIR;

struct apply_case {
  const char* text;
  mode_t base;                   // file-type bits included
  // An optional and not a zero mark, because 0 is a proper result, as for "0" and "=".
  std::optional<mode_t> result;  // nullopt: the text is invalid
};

TEST(mode_expression, compiles_and_applies) {
  // Some rows worked out: go-w+x on 0666 goes through 0644 to 0655. g=o on 02750 copies an empty
  // class and clears the group scope, S_ISGID included, leaving 0700. u=tg on 0750 ignores the `t`
  // and copies group 5, giving 0550. u+x,a+X on 0644 first becomes 0744, and that execute bit lets
  // `X` give 0755.
  const apply_case cases[] = {
      // Octal form.
      {"755", regular | 0, 0755},
      {"0755", regular | 07777, 0755},
      {"+755", regular | 0, 0755},
      {"  755", regular | 0, 0755},
      {"7777", regular | 0, 07777},
      {"0", regular | 0777, 0},
      {"10000", regular | 0, std::nullopt},
      {"8", regular | 0, std::nullopt},
      {"0x1ff", regular | 0, std::nullopt},
      {"755x", regular | 0, std::nullopt},
      {"755 ", regular | 0, std::nullopt},
      {"-7", regular | 0, std::nullopt},
      {"", regular | 0, std::nullopt},
      {"77777777777777777777777777", regular | 0, std::nullopt},
      // Steps without letters.
      {"=", regular | 0755, 0},
      {"+", regular | 0755, 0755},
      {"u+", regular | 0755, 0755},
      {"a=", regular | 07777, 0},
      // Who letters without an operation, and empty clauses.
      {"a", regular | 0755, std::nullopt},
      {"u", regular | 0755, std::nullopt},
      {",", regular | 0755, std::nullopt},
      {"u+x,a", regular | 0644, 0744},
      {"u+x,", regular | 0644, 0744},
      {",u+x", regular | 0644, 0744},
      {"u+x,,g+w", regular | 0644, 0764},
      // Unknown letters, and characters after a clause.
      {"u+q", regular | 0644, std::nullopt},
      {"z+x", regular | 0644, std::nullopt},
      {"u+x g+x", regular | 0644, std::nullopt},
      {"u+x;", regular | 0644, std::nullopt},
      // Several operations in a clause share its scope.
      {"u+r-w", regular | 0200, 0400},
      {"ug=rw,o=", regular | 0777, 0660},
      {"go-w+x", regular | 0666, 0655},
      {"u=rwx,g=rx,o=", regular | 0, 0750},
      {"a-rwx", regular | 07777, 07000},
      {"ugo+rwx", regular | 0, 0777},
      // Special bits only where the scope has them.
      {"u+t", regular | 0, 0},
      {"o+s", regular | 0, 0},
      {"+t", regular | 0, 01000},
      {"o+t", regular | 0, 01000},
      {"+s", regular | 0, 06000},
      {"g+s", regular | 0, 02000},
      {"u+s", regular | 0, 04000},
      {"a-s", regular | 07777, 01777},
      {"u=", regular | 04755, 055},
      // Copying a class.
      {"g=u", regular | 0754, 0774},
      {"o=g", regular | 0750, 0755},
      {"go=u", regular | 0600, 0666},
      {"u+g", regular | 0070, 0770},
      {"o-u", regular | 0707, 0700},
      {"a=o", regular | 0741, 0111},
      {"g=o", regular | 02750, 0700},
      {"u=rg", regular | 0750, std::nullopt},
      {"u=gg", regular | 0750, std::nullopt},
      {"u=tg", regular | 0750, 0550},
      {"u=gr", regular | 0750, 0450},
      // Conditional execute looks at the mode being built.
      {"a+X", regular | 0644, 0644},
      {"a+X", regular | 0744, 0755},
      {"a+X", directory | 0644, 0755},
      {"u+x,a+X", regular | 0644, 0755},
      {"a-x,a+X", regular | 0755, 0644},
      {"a=rX", regular | 0600, 0444},
      {"a=rX", directory | 0600, 0555},
      // Symbolic texts are never filtered by a umask.
      {"+w", regular | 0755, 0777},
      {"g-x", regular | 0755, 0745},
      {"a+w", directory | 0755, 0777},
  };
  for (const apply_case& row : cases) {
    // The base is part of the trace because the same text occurs with several bases. It prints in
    // decimal with the type bits included, so a regular 0644 reads 33188.
    SCOPED_TRACE(std::string("text \"") + row.text + "\" base " + std::to_string(row.base));
    mode_step_list steps;
    mode_outcome outcome = compile_mode_expression(row.text, steps);
    if (!row.result) {
      EXPECT_EQ(outcome, mode_outcome::invalid);
      // Checked besides the outcome, since many invalid texts, such as "u+x g+x", fail after a
      // step has already been stored.
      EXPECT_TRUE(steps.steps().empty());
      continue;
    }
    // A wrong outcome ends the whole test here: the list would be empty, and applying it would
    // just give back the base's permission bits.
    ASSERT_EQ(outcome, mode_outcome::steps);
    EXPECT_FALSE(steps.steps().empty());
    EXPECT_EQ(apply_mode_steps(row.base, steps.steps()), *row.result);
  }
}

struct steps_case {
  const char* text;
  std::vector<mode_step> steps;
};

// Pinned: applied results cannot tell step encodings apart, and the fuzzer reads the fields.
TEST(mode_expression, builds_the_expected_steps) {
  // The scopes are spelled out with their special bits, 04700, 02070 and 01007, so a who letter
  // that loses its special bit is caught here.
  constexpr mode_t user_scope = S_ISUID | 0700;
  constexpr mode_t group_scope = S_ISGID | 0070;
  constexpr mode_t other_scope = S_ISVTX | 0007;
  // In the copy rows `bits` names the source and may lie outside the scope: u=tg stores 0070 with
  // a user scope, the `t` having been masked away. u=gr adds the user's read bit, 0400, to that
  // 0070.
  const steps_case cases[] = {
      {"755", {{'=', 0, all_mode_bits, 0755}}},
      {"0755", {{'=', 0, all_mode_bits, 0755}}},
      {"+755", {{'=', 0, all_mode_bits, 0755}}},
      {" 755", {{'=', 0, all_mode_bits, 0755}}},
      {"7777", {{'=', 0, all_mode_bits, 07777}}},
      {"u+r-w", {{'+', 0, user_scope, 0400}, {'-', 0, user_scope, 0200}}},
      {"ug=rw,o=",
       {{'=', 0, user_scope | group_scope, 0660}, {'=', 0, other_scope, 0}}},
      {"+X", {{'+', conditional_exec, all_mode_bits, 0111}}},
      {"go=u", {{'=', copy_class, group_scope | other_scope, 0700}}},
      {"u=tg", {{'=', copy_class, user_scope, 0070}}},
      {"u=gr", {{'=', copy_class, user_scope, 0470}}},
      {"=", {{'=', 0, all_mode_bits, 0}}},
  };
  for (const steps_case& row : cases) {
    SCOPED_TRACE(std::string("text \"") + row.text + "\"");
    mode_step_list steps;
    ASSERT_EQ(compile_mode_expression(row.text, steps), mode_outcome::steps);
    // std::span has no operator==, so the steps are copied into a vector, which compares element
    // by element through the operator above.
    std::vector<mode_step> got(steps.steps().begin(), steps.steps().end());
    EXPECT_EQ(got, row.steps);
  }
}

TEST(mode_expression, an_invalid_text_leaves_no_steps_from_an_earlier_compile) {
  mode_step_list steps;
  ASSERT_EQ(compile_mode_expression("u+x,g+w,o+r", steps), mode_outcome::steps);
  EXPECT_EQ(steps.steps().size(), 3u);
  // The same list is used again, and the bad letter sits in the third clause. Both the three steps
  // of the first compile and those stored before the failure must be gone.
  EXPECT_EQ(compile_mode_expression("u+x,g+w,o+q", steps), mode_outcome::invalid);
  EXPECT_TRUE(steps.steps().empty());
}

TEST(mode_expression, a_long_expression_keeps_every_step_in_order) {
  // Enough steps to make the list grow several times.
  std::string text;
  // Clauses alternate from u+x at 0 to u-x at 39, so the last word on user execute is to remove
  // it. With g+w there are 41 steps, which take the capacity from 4 through 8, 16 and 32 to 64.
  for (int i = 0; i < 40; ++i) text += i % 2 == 0 ? "u+x," : "u-x,";
  text += "g+w";
  mode_step_list steps;
  ASSERT_EQ(compile_mode_expression(text.c_str(), steps), mode_outcome::steps);
  ASSERT_EQ(steps.steps().size(), 41u);
  // Index 39 is the last u-x, placed after the final growth, which came when the 33rd step was
  // stored.
  EXPECT_EQ(steps.steps()[39].op, '-');
  // The 40 user clauses cancel out on 0644, and g+w then adds 0020 to make 0664. Steps lost or
  // swapped at the end of the run would leave user execute set.
  EXPECT_EQ(apply_mode_steps(regular | 0644, steps.steps()), 0664u);
}

}  // namespace
