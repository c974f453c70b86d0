#pragma once

// What a migrate tells: on the screen, a line per kind with its warnings
// counted by sort and the first few of each, the check, the verdict and
// where the log is, some thirty lines however large the board; in the log
// of the new folder, a section per migrate with every line in full.

#include <cstddef>
#include <string>
#include <vector>

#include "driver/migrate_context.h"
#include "driver/migrate_kinds.h"

namespace tamup::migrate {

class Report {
 public:
  // The first lines of each sort shown, and of all sorts together.
  static constexpr std::size_t kShownPerSort = 3;
  static constexpr std::size_t kShownInAll = 24;

  explicit Report(const Context& c) : c_(c) {}
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens this run's section of the log, `what` saying what the run does;
  // from here every line of the run is copied to it.
  void Start(const std::string& what);
  // From here to Sorted, the warnings of a kind are counted, not shown.
  void Sorting();
  // Tells the line of `kind`: `done` (what it read and wrote), the notice
  // its single-kind run ends with, if any, and the warnings since Sorting
  // and the lines it `printed` (a run's own texts), each by sort; then the
  // first few lines of each sort.
  void KindLine(const Kind& kind, const std::string& done, const std::string& also, const std::string& printed);
  // Shows warnings again as they come.
  void Sorted();

  // A kind left out, and why ("no users.bbs", "--skip"), for the verdict.
  void LeftOut(const Kind& kind, const std::string& why);
  // "; left out: users: no users.bbs", or empty.
  std::string LeftOutText() const;

  // The section, with `last` as its last lines, which the screen shows
  // later (by Show), once the log is in place. Handed over once: the lines
  // after it go to the screen alone.
  std::string TakeSection(const std::vector<std::string>& last);
  // Shows lines that the log already holds.
  void Show(const std::vector<std::string>& lines) const;

 private:
  // The first lines of `sorts` the screen still has room for.
  std::vector<std::string> First(const std::vector<WarningSort>& sorts);

  const Context& c_;
  std::string section_;
  std::size_t shown_ = 0;
  std::vector<std::pair<std::string, std::string>> left_out_;  // keyword, why
};

// A line as the program writes it: "tamup: <subject>: <text>".
std::string ProgramLine(const Context& c, const std::string& subject, const std::string& text);

}  // namespace tamup::migrate
