/*
 * Puts the counts and file names of a finished conversion into one sentence, leaving out the
 * optional parts that are not set.
 */
#include "driver/conversions.h"

namespace tamup {

std::string SummaryText(const Converted& converted) {
  std::string text = std::to_string(converted.read) + " " + std::string(converted.noun) + " from " + converted.source;
  if (!converted.written_noun.empty()) {
    text += ": " + std::to_string(converted.written) + " " + std::string(converted.written_noun);
  }
  text += " ";
  text += converted.verb;
  for (std::size_t i = 0; i < converted.files.size(); ++i) {
    // Three files read "a, b and c", two read "a and b".
    text += i == 0 ? " " : i + 1 == converted.files.size() ? " and " : ", ";
    text += converted.files[i];
  }
  if (converted.now) text += " (now " + std::to_string(*converted.now) + ")";
  if (!converted.also.empty()) text += ", " + converted.also;
  return text;
}

}  // namespace tamup
