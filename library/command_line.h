#pragma once

// The one grammar of both programs' command lines, read as GNU getopt_long
// reads one: options stand anywhere among the operands, a long option's
// value follows it as "--name=value" or as the next word, a long option may
// be shortened to any start that is no other's, and "--" ends the options,
// every word after it being an operand.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamup {

enum class OptionValue {
  None,      // a flag
  Required,  // "--name value" or "--name=value"
  Optional,  // only as "--name=value"; a word after "--name" is an operand
};

struct OptionRule {
  std::string_view name;  // "--nodes"; a short option of one dash: "-N"
  OptionValue value = OptionValue::None;
};

struct Grammar {
  std::span<const OptionRule> options;
  // Short options are matched in any letter case ("-N" and "-n").
  bool short_options_any_case = false;
  // A word of one dash that is no short option is an operand ("-NN", "-x"),
  // rather than an option the program does not have.
  bool dash_words_are_operands = false;
};

struct GivenOption {
  std::string name;  // the option's own name, however it was given
  std::string word;  // as it stood on the line ("--dry", "--nodes=n/")
  std::string value;
  bool has_value = false;
};

// A usage error: the word it concerns and what is wrong with it.
struct UsageFault {
  std::string word;
  std::string cause;
  bool empty() const { return word.empty() && cause.empty(); }
};

struct ParsedLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
  // The first fault the grammar itself finds (it wins over "--help", as it
  // does in GNU tools).
  UsageFault fault;

  bool Has(std::string_view name) const;
  // The value of the last `name` given; null when none was.
  const std::string* Value(std::string_view name) const;
  // The values of every `name` given, in order.
  std::vector<std::string> Values(std::string_view name) const;
};

ParsedLine ParseLine(const std::vector<std::string>& args, const Grammar& grammar);

// A word a mistyped one may have been meant for, and what to answer then.
struct NearWord {
  std::string word;
  std::string_view answer;
};

// The answer of the candidate nearest `word`, letter case aside: one letter
// left out, added, changed, or two neighbours swapped (two such slips for a
// candidate of more than five letters); the first of equally near ones.
// Empty when none is that near.
std::string_view NearestWord(std::string_view word, std::span<const NearWord> candidates);

}  // namespace tamup
