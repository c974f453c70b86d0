#pragma once

// The conversions, one per kind of data. Each reports its own failures
// through the session and, when the kind was converted, tells what it did.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/session.h"

namespace tamup {

// What a conversion read and wrote, for the line that ends its run:
// "<read> <noun> from <source> <verb> <files> (now <now>)", with
// ": <written> <written_noun>" after the source when what was written is
// not what was read.
struct Converted {
  std::size_t read = 0;  // records read from `source`
  std::string_view noun;
  std::string source;
  std::size_t written = 0;        // records written, when they are not those read
  std::string_view written_noun;  // empty when the records written are those read
  std::string_view verb;          // "added to", "written to", ...
  std::vector<std::string> files;
  std::optional<std::size_t> now;  // the records the first file holds afterwards
  std::string also;                // anything else that was written
};

// Nothing when the kind could not be converted (the failure is reported).
using Conversion = std::optional<Converted>;

// The line that ends a conversion's run, without the program's name and
// the warnings.
std::string SummaryText(const Converted& converted);

Conversion ConvertMessageAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names);
Conversion ConvertFileAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names);
Conversion ConvertSchedule(Session& session, const std::string& from, const std::string& to);
// stats.dat and limits.dat go into `stats_folder` and `folder`, plain
// prefixes; the conversions of one kind keep them in the current directory.
Conversion ConvertUsers(Session& session, const std::string& from, const std::string& to,
                        const std::string& stats_folder = "");
Conversion ConvertLimits(Session& session, const std::string& from, const std::string& folder = "");
Conversion ConvertNodes(Session& session, const std::string& from, const std::string& to);
// ConvertNodes for an old node file already found, named in full.
Conversion ConvertNodeFile(Session& session, const std::string& from, const std::string& node_file,
                           const std::string& to);
Conversion ConvertEchoLinks(Session& session, const std::string& from, const std::string& to);
Conversion ConvertFileLinks(Session& session, const std::string& from, const std::string& to);
Conversion ConvertPackers(Session& session, const std::string& from, const std::string& to);

}  // namespace tamup
