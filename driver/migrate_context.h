#pragma once

// What every part of a migrate shares: the session, the request, the
// questions about names, and where its folders are.

#include <string>
#include <string_view>

#include "driver/migrate_names.h"
#include "driver/migrate_request.h"
#include "driver/session.h"
#include "library/migrate_record.h"

namespace tamup::migrate {

// A folder named on the command line, made a prefix of file names.
std::string FolderText(const std::string& folder);
// The folder a folder would be made in, from its name alone.
std::string ParentFolder(const std::string& folder);
// The last name of a folder: "/bbs/new/" gives "new".
std::string LastName(const std::string& folder);
// "1,204".
std::string Count(std::uint64_t n);
// "1 record", "1,204 records".
std::string Counted(std::uint64_t n, std::string_view one, std::string_view many);

// A signal that asks a run to stop, as a sysop knows it: "Ctrl-C (SIGINT)".
std::string SignalName(int signal);
// The exit status of a migrate that such a signal stopped.
int StoppedStatus(int signal);

struct Context {
  Context(Session& session, const MigrateRequest& request);

  Session& session;
  const MigrateRequest& request;
  Names names;
  const std::string from;     // the old folder, a prefix ("./" for none)
  const std::string to;       // the new folder, a prefix
  const std::string staging;  // inside `to`
  const std::string done;     // inside `to`

  platform::Env& env() const { return session.env; }
  // Whether a name could not be looked at since the run began, reported
  // (once) when one could not: what the run saw of its names is then no
  // ground to go on.
  bool NamesFailed() const;
  // The signal that asked the run to stop, or 0.
  int Interrupted() const { return session.env.Interrupted(); }
  void Refuse(std::string_view subject, std::string_view cause) const { session.diag.Error(subject, cause); }
  // Whether the old folder of this run is `full`, the old folder a record
  // names in full: the same folder, or, once it is gone, the same name.
  bool NamesFrom(const std::string& full) const;
  // The command that runs this edition of the program.
  std::string Program() const;

 private:
  mutable bool names_reported_ = false;
};

}  // namespace tamup::migrate
