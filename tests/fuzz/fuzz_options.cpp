// The option parser over random argument vectors and option tables: it
// ends, returns only what its contract allows, keeps every word, and in
// permuting mode leaves the operands behind the options in their order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/options.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

bool is_operand(const char* word) { return word[0] != '-' || word[1] == '\0'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input{data, size};
  const std::uint8_t settings = input.byte();
  if ((settings & 1) != 0)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");
  const option_diagnostics diagnostics =
      settings == 0xff ? option_diagnostics::printed : option_diagnostics::silent;

  const std::string short_text = input.text(',');

  // Up to six long options; names may repeat or prefix one another.
  int flag = 0;
  std::vector<std::string> names;
  const int long_count = input.byte() % 7;
  for (int i = 0; i < long_count; ++i) {
    std::string name = input.text(',');
    name.erase(std::remove(name.begin(), name.end(), '='), name.end());
    names.push_back(name.substr(0, std::strlen(name.c_str())));
  }
  std::vector<option_spec> table;
  for (int i = 0; i < long_count; ++i) {
    const std::uint8_t kind = input.byte();
    table.push_back({names[static_cast<std::size_t>(i)].c_str(), kind % 3,
                     (kind & 4) != 0 ? &flag : nullptr, 200 + (kind >> 4)});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  const bool use_table = (settings & 2) != 0;

  // The words: "fuzz", then NUL-separated texts.
  std::vector<std::string> words = {"fuzz"};
  while (!input.empty() && words.size() < 24) words.push_back(input.text('\0'));
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::vector<char*> original = argv;
  const int argc = static_cast<int>(words.size());
  // Each call uses up a word or at least one letter of one.
  std::size_t letters = 0;
  for (const auto& word : words) letters += word.size() + 1;

  const bool permuting = short_text.empty() || (short_text[0] != '-' && short_text[0] != '+');
  const bool posix = (settings & 1) != 0;
  bool has_end_marker = false;
  for (int i = 1; i < argc; ++i) has_end_marker = has_end_marker || words[i] == "--";

  std::vector<const char*> taken_arguments;
  next_arg_index = 0;
  int calls = 0;
  for (;;) {
    const parsed_option found = next_option(argc, argv.data(), short_text.c_str(),
                                            use_table ? table.data() : nullptr, nullptr,
                                            diagnostics);
    const int result = found.value;
    if (result == -1) break;
    require(++calls <= static_cast<int>(letters), "the parser ends");
    require(next_arg_index >= 1 && next_arg_index <= argc, "index within the words");
    if (result == 1 && short_text.find('\1') == std::string::npos)
      require(found.argument != nullptr, "an operand comes with its word");
    if (found.argument != nullptr) taken_arguments.push_back(found.argument);
    const bool letter = result > 0 && result < 256 &&
                        short_text.find(static_cast<char>(result)) != std::string::npos;
    const bool long_value = use_table && result >= 200 && result < 216;
    require(letter || long_value || result == '?' || result == ':' || result == 1 ||
                (use_table && result == 0),
            "a letter of the short text, a long option's value or a status");
  }
  require(next_arg_index >= 1 && next_arg_index <= argc, "final index within the words");

  // Every word is still there, and nothing else.
  std::vector<char*> before(original.begin(), original.end() - 1);
  std::vector<char*> after(argv.begin(), argv.end() - 1);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  require(before == after, "the words are only reordered");

  // Permuted: the operands no option took, in their order, come last.
  if (permuting && !posix && !has_end_marker) {
    std::vector<char*> operands;
    for (int i = 1; i < argc; ++i) {
      char* word = original[static_cast<std::size_t>(i)];
      if (is_operand(word) &&
          std::find(taken_arguments.begin(), taken_arguments.end(), word) == taken_arguments.end())
        operands.push_back(word);
    }
    std::vector<char*> rest(argv.begin() + next_arg_index, argv.end() - 1);
    require(rest == operands, "operands follow the options in order");
  }
  return 0;
}
