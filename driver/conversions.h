#pragma once

// The conversions, one per kind of data. Each reports its own failures
// through the session and returns whether the kind was converted.

#include <string>

#include "driver/session.h"

namespace tamup {

bool ConvertMessageAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names);
bool ConvertFileAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names);
bool ConvertSchedule(Session& session, const std::string& from, const std::string& to);
// stats.dat and limits.dat go into `stats_folder` and `folder`, plain
// prefixes; the conversions of one kind keep them in the current directory.
bool ConvertUsers(Session& session, const std::string& from, const std::string& to,
                  const std::string& stats_folder = "");
bool ConvertLimits(Session& session, const std::string& from, const std::string& folder = "");
bool ConvertNodes(Session& session, const std::string& from, const std::string& to);
// ConvertNodes for an old node file already found, named in full.
bool ConvertNodeFile(Session& session, const std::string& from, const std::string& node_file, const std::string& to);
bool ConvertEchoLinks(Session& session, const std::string& from, const std::string& to);
bool ConvertFileLinks(Session& session, const std::string& from, const std::string& to);
bool ConvertPackers(Session& session, const std::string& from, const std::string& to);

}  // namespace tamup
