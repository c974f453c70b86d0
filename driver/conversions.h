#pragma once

// The conversions, one per kind of data. Each reports its own failures
// through the session and returns whether the kind was converted.

#include <string>

#include "driver/session.h"

namespace tamup {

bool ConvertMessageAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names);
bool ConvertFileAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names);
bool ConvertSchedule(Session& session, const std::string& from, const std::string& to);
bool ConvertUsers(Session& session, const std::string& from, const std::string& to);
bool ConvertLimits(Session& session, const std::string& from);
bool ConvertNodes(Session& session, const std::string& from, const std::string& to);
bool ConvertEchoLinks(Session& session, const std::string& from, const std::string& to);
bool ConvertFileLinks(Session& session, const std::string& from, const std::string& to);
bool ConvertPackers(Session& session, const std::string& from, const std::string& to);

}  // namespace tamup
