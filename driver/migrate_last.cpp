/*
 * Decides what a migrate may do in a new folder that already holds an earlier one, going by the
 * record that one left. ChangedSince compares the record with the new folder, FromDiffers with the
 * old files and options of this run; each returns an empty text for no difference, or the reason
 * that a refusal then quotes. DecideFromLast weighs both against --replace and --add and fills the
 * plan when the run may go on. PlanStart comes after it, as it reads the action and the replaces
 * flag set there.
 */
#include "driver/migrate_last.h"

#include <algorithm>

#include "driver/migrate_files.h"
#include "legacy/config.h"

namespace tamup::migrate {

using platform::Status;

std::string ChangedSince(const Context& c, const MigrateRecord& last) {
  for (const MigrateRecordEntry& entry : last.entries) {
    const bool made = entry.Is(migrate_role::kNew);
    // Only files that migrate made or removed matter here; entries of other roles are passed over.
    if (!made && !entry.Is(migrate_role::kRemoved)) continue;
    const std::string name = entry.Name.str();
    FileFacts facts;
    // A file that cannot be read counts as changed, so doubt ends in a refusal and not in a loss.
    // A missing file is no failure to FactsOf and goes on to the tests below.
    if (Status s = FactsOf(c.env(), c.to + name, facts); !s.ok()) return name + " cannot be read (" + s.cause() + ")";
    if (made && !facts.there) return name + " is gone";
    // Holds and not the stricter Is: a file put back with the same bytes is another file on disk,
    // yet nothing in it would be lost.
    if (made && !facts.Holds(entry)) return name + " has changed since";
    if (!made && facts.there) return name + ", which it removed, is there again";
  }
  return {};
}

std::string FromDiffers(const Context& c, const MigrateRecord& last, const std::vector<MigrateRecordEntry>& old_files,
                        const std::vector<const Kind*>& skipped) {
  // The options first: with other options, other old files are read.
  std::string left_out;
  // The keywords are joined by commas in the order of `skipped` and compared as one text, so the
  // same kinds in another order would count as a difference.
  for (const Kind* kind : skipped) left_out += (left_out.empty() ? "" : ",") + std::string(kind->keyword());
  if (!(last.header.Skipped == left_out)) {
    return last.header.Skipped.empty() ? "it left out no kind" : "it left out " + last.header.Skipped.str();
  }
  if ((last.header.ShortNames != 0) != c.request.short_names) {
    return last.header.ShortNames != 0 ? "it was made with -N" : "it was made without -N";
  }
  const std::uint16_t edition = c.session.edition == Edition::Release240 ? 240 : 241;
  if (last.header.Edition != edition) return "it was made from the files of " + std::to_string(last.header.Edition);
  // Two passes are needed: this one finds old files that are new or changed since the record, the
  // next one those the record names and this run no longer has.
  for (const MigrateRecordEntry& now : old_files) {
    const MigrateRecordEntry* then = last.Find(migrate_role::kOld, now.Name.str());
    if (then == nullptr) return now.Name.str() + " was not there then";
    if (now.Size != then->Size || now.Checksum != then->Checksum) return now.Name.str() + " has changed since";
  }
  for (const MigrateRecordEntry& then : last.entries) {
    if (!then.Is(migrate_role::kOld)) continue;
    const bool there = std::any_of(old_files.begin(), old_files.end(),
                                   [&](const MigrateRecordEntry& now) { return now.Name == then.Name.str(); });
    if (!there) return then.Name.str() + " is gone";
  }
  return {};
}

bool SameFolder(const Context& c, const MigrateRecord& last) {
  const std::string from = last.header.From.str();
  return c.NamesFrom(from);
}

// Tells a board by the bytes of its config.dat, so one copied or moved to another folder is still
// known. Without that file in the record the answer is false.
bool SameConfig(const MigrateRecord& last, const std::vector<MigrateRecordEntry>& old_files) {
  const MigrateRecordEntry* then = last.Find(migrate_role::kOld, legacy::ConfigBlock::kFileName);
  for (const MigrateRecordEntry& now : old_files) {
    if (then != nullptr && now.Name == then->Name.str() && now.Size == then->Size && now.Checksum == then->Checksum) {
      return true;
    }
  }
  return false;
}

Decision DecideFromLast(const Context& c, const MigrateRecord& last, Plan& plan) {
  const std::string changed = ChangedSince(c, last);
  const std::string which = "the migration of " + last.header.From.str() + " made on " + last.MadeText();
  // --replace is settled first and looks only at the new folder: whether the old files differ, or
  // are those of another board, does not matter to it.
  if (c.request.replace) {
    if (!changed.empty()) {
      c.Refuse(c.to, "holds " + which + ", but " + changed +
                         " (the new board has been used, or a file was put there by hand); --replace would lose "
                         "that");
      return Decision::Refused;
    }
    plan.replaces = true;
    // The plan keeps a pointer to the caller's record, so that record must outlive the plan.
    plan.last = &last;
    // Replacing a migration that was itself an add is an add again, so what the folder held before
    // that one is kept.
    plan.action = last.header.Action == "add" ? "add" : "fresh";
    return Decision::Go;
  }
  const std::string differs = FromDiffers(c, last, plan.old_files, plan.skipped);
  const bool same_folder = SameFolder(c, last);
  // The very migration there already, with or without --add.
  if (changed.empty() && differs.empty()) {
    c.session.diag.Notice("migrate", c.to + " already holds " + which + "; nothing to do");
    return Decision::NothingToDo;
  }
  // From here on at least one of `changed` and `differs` has text. Two tests find the same board:
  // its folder, or old files and options that do not differ, as with a copy of the board in
  // another folder.
  if (c.request.add) {
    // Adding the very board again would hold it twice.
    if (same_folder || differs.empty()) {
      c.Refuse(c.to, "holds " + which + ", the same board as " + c.request.from +
                         "; --add would hold its areas, users and nodes twice. Give --replace to migrate it "
                         "again in place of that migration");
      return Decision::Refused;
    }
    plan.action = "add";
    plan.last = &last;
    return Decision::Go;
  }
  // Another board needs both another folder and another config.dat. A copy of the old folder with
  // the same config.dat goes on to the messages below instead.
  if (!same_folder && !SameConfig(last, plan.old_files) && !differs.empty()) {
    c.Refuse(c.to, "holds " + which + ", another board than " + c.request.from +
                       "; give --add to add this one to it, or migrate it into a folder of its own");
    return Decision::Refused;
  }
  // What would be lost in the new folder is told before what differs in the old one. If `changed`
  // is empty, `differs` is not, so the other message has a reason to quote.
  if (!changed.empty()) {
    c.Refuse(c.to, "holds " + which + ", but " + changed + "; a migrate again would lose that. To migrate " +
                       c.request.from + " again all the same, move the files of 3.00 out of " + c.to + " first");
  } else {
    c.Refuse(c.to, "holds " + which + ", but " + differs + "; give --replace to migrate " + c.request.from +
                       " again in place of that migration (" + c.Program() + " migrate --undo " + c.to +
                       " then takes it back)");
  }
  return Decision::Refused;
}

// For an add, notes for each new file of the kinds not left out where its present content lies.
// `last` may be null only when the plan replaces nothing.
void PlanStart(const Context& c, const OldSystem& old, const MigrateRecord* last, Plan& plan) {
  if (std::string_view(plan.action) != "add") return;
  for (const Kind* kind : Kinds()) {
    if (!WhyLeftOut(c, old, plan.skipped, *kind).empty()) continue;
    for (const WrittenFile& file : kind->writes) {
      const std::string name = file.name;
      std::string source = c.to + name;
      if (plan.replaces) {
        // An add that is replaced starts from what was there before it. If msg.dat had 9 records
        // and that migrate made them 18, the kept copy with 9 is the start; beginning from the 18
        // would give 27. Kept is asked before new, since a file with both entries would otherwise
        // be skipped.
        if (last->Find(migrate_role::kKept, name)) {
          source = c.done + migrate_file::kKeptPrefix + name;
        } else if (last->Find(migrate_role::kNew, name)) {
          continue;  // that migrate made it
        }
      }
      // A file that is not there gets no entry in `start`, so its kind has nothing to add to.
      if (c.names.IsPlainFile(source)) plan.start[name] = source;
    }
  }
}

}  // namespace tamup::migrate
