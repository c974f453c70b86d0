#include "library/command_line.h"

#include <algorithm>
#include <numeric>

#include "library/checksum.h"

namespace tamup {

namespace {

bool IsLong(std::string_view name) { return name.starts_with("--"); }

bool SameShort(std::string_view a, std::string_view b, bool any_case) {
  return any_case ? LowerCase(a) == LowerCase(b) : a == b;
}

class Scanner {
 public:
  Scanner(const std::vector<std::string>& args, const Grammar& grammar) : args_(args), grammar_(grammar) {}

  ParsedLine Scan() {
    bool options_ended = false;
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      // "-" alone is a word, as it is to every tool that reads it as
      // standard input.
      if (options_ended || arg.size() < 2 || arg[0] != '-') {
        line_.operands.push_back(arg);
      } else if (arg == "--") {
        options_ended = true;
      } else if (IsLong(arg)) {
        Long(arg);
      } else {
        Short(arg);
      }
    }
    return std::move(line_);
  }

 private:
  void Fault(std::string word, std::string cause) {
    if (line_.fault.empty()) line_.fault = {std::move(word), std::move(cause)};
  }

  // The long option `name` stands for: itself, or the one option it is
  // the start of; null (the fault noted) when there is none or several.
  const OptionRule* LongNamed(const std::string& word, std::string_view name) {
    std::vector<const OptionRule*> starting;
    for (const OptionRule& rule : grammar_.options) {
      if (!IsLong(rule.name)) continue;
      if (rule.name == name) return &rule;
      if (rule.name.starts_with(name)) starting.push_back(&rule);
    }
    if (starting.size() == 1) return starting.front();
    if (starting.empty()) {
      Fault(word, "no such option");
      return nullptr;
    }
    std::string names;
    for (std::size_t i = 0; i < starting.size(); ++i) {
      names += (i == 0 ? "" : i + 1 == starting.size() ? " or " : ", ") + std::string(starting[i]->name);
    }
    Fault(word, "could be " + names + "; give more of it");
    return nullptr;
  }

  void Long(const std::string& arg) {
    const std::size_t equals = arg.find('=');
    const OptionRule* rule = LongNamed(arg, std::string_view(arg).substr(0, equals));
    if (rule == nullptr) return;
    GivenOption given{std::string(rule->name), arg, {}, false};
    if (equals != std::string::npos) {
      if (rule->value == OptionValue::None) return Fault(arg, std::string(rule->name) + " takes no value");
      given.value = arg.substr(equals + 1);
      given.has_value = true;
    } else if (rule->value == OptionValue::Required) {
      if (next_ == args_.size()) return Fault(std::string(rule->name), "needs a value after it");
      given.value = args_[next_++];
      given.has_value = true;
    }
    line_.options.push_back(std::move(given));
  }

  void Short(const std::string& arg) {
    for (const OptionRule& rule : grammar_.options) {
      if (IsLong(rule.name) || !SameShort(rule.name, arg, grammar_.short_options_any_case)) continue;
      line_.options.push_back({std::string(rule.name), arg, {}, false});
      return;
    }
    if (grammar_.dash_words_are_operands) {
      line_.operands.push_back(arg);
    } else {
      Fault(arg, "no such option");
    }
  }

  const std::vector<std::string>& args_;
  const Grammar& grammar_;
  std::size_t next_ = 0;
  ParsedLine line_;
};

// The slips between `a` and `b`: letters left out, added or changed, and
// neighbours swapped.
std::size_t Slips(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  std::iota(d[0].begin(), d[0].end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

bool ParsedLine::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const GivenOption& o) { return o.name == name; });
}

const std::string* ParsedLine::Value(std::string_view name) const {
  const std::string* value = nullptr;
  for (const GivenOption& option : options) {
    if (option.name == name && option.has_value) value = &option.value;
  }
  return value;
}

std::vector<std::string> ParsedLine::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const GivenOption& option : options) {
    if (option.name == name && option.has_value) values.push_back(option.value);
  }
  return values;
}

ParsedLine ParseLine(const std::vector<std::string>& args, const Grammar& grammar) {
  return Scanner(args, grammar).Scan();
}

std::string_view NearestWord(std::string_view word, std::span<const NearWord> candidates) {
  const std::string wanted = LowerCase(word);
  std::string_view nearest;
  std::size_t fewest = 0;
  for (const NearWord& candidate : candidates) {
    const std::size_t slips = Slips(wanted, LowerCase(candidate.word));
    const std::size_t allowed = candidate.word.size() > 5 ? 2 : 1;
    if (slips > allowed || (!nearest.empty() && slips >= fewest)) continue;
    nearest = candidate.answer;
    fewest = slips;
  }
  return nearest;
}

}  // namespace tamup
