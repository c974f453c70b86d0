#pragma once

// The staging of a migrate: every kind converted into a folder of the
// migrate's own, starting from copies of the files it adds to, the result
// checked as tamdump --check checks a folder, and, before any file is moved
// in, the record of it all sealed there.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/migrate_checks.h"
#include "driver/migrate_context.h"
#include "driver/migrate_kinds.h"
#include "driver/migrate_report.h"
#include "driver/migrate_room.h"
#include "library/migrate_record.h"

namespace tamup::migrate {

// What the staging starts from and what it makes of it.
struct Plan {
  const char* action = "fresh";  // or "add"
  // Redoes the migrate of `last`: starts from what the new folder held
  // before it.
  bool replaces = false;
  // The record of the last migrate into the new folder, if any.
  const MigrateRecord* last = nullptr;
  // The file each new file's staged copy starts from; none for a file
  // missing here.
  std::map<std::string, std::string> start;
  std::vector<const Kind*> skipped;  // by --skip, in the order of the kinds
  // The old files the kinds read, as they were before any was read.
  std::vector<MigrateRecordEntry> old_files;
};

// Why `kind` is left out ("--skip", "no sysfile.dat"); empty when it is not.
std::string WhyLeftOut(const Context& c, const OldSystem& old, const std::vector<const Kind*>& skipped,
                       const Kind& kind);

// The old files the kinds not left out read, each with its size, time and
// checksum; false when one could not be read (reported).
bool NoteOldFiles(const Context& c, const OldSystem& old, const std::vector<const Kind*>& skipped,
                  std::vector<MigrateRecordEntry>& files);

// About how many bytes the staging of `plan` takes: the new files as the
// old records give them, with the copies the staging starts from and those
// it keeps of the files it replaces.
std::uint64_t RoomNeeded(const Context& c, const OldSystem& old, const Plan& plan);

// The kinds convert through a session of the staging's own: what they
// print is the migrate's to count and keep in the log, and a disk that runs
// out of room is noted.
class Stager {
 public:
  Stager(const Context& c, Report& report, const OldSystem& old, const Plan& plan, std::string folder)
      : c_(c),
        report_(report),
        old_(old),
        plan_(plan),
        folder_(std::move(folder)),
        room_(c.env()),
        session_{c.session.edition, printed_, c.session.diag, room_, c.session.lock_wait} {}

  // Copies in the files the staging starts from, converts every kind and
  // checks the result; false when any of it failed (reported).
  bool Build();
  // Seals the staging: every staged file flushed and recorded, a copy kept
  // of each file of the new folder it replaces or removes, the log of this
  // run (`section`, after the log the new folder held) and last the record,
  // which from then on speaks for the move-in.
  bool Seal(const std::string& section, MigrateRecord& record);
  // Whether a write failed for want of room.
  bool ran_out() const { return room_.ran_out(); }

 private:
  bool CopyStart();
  bool ConvertKinds();
  bool Convert(const Kind& kind);
  bool Check();
  bool Keep(MigrateRecord& record);
  // What the kinds printed since the last call.
  std::string Printed();

  const Context& c_;
  Report& report_;
  const OldSystem& old_;
  const Plan& plan_;
  const std::string folder_;
  RoomWatch room_;
  std::ostringstream printed_;
  Session session_;
};

}  // namespace tamup::migrate
