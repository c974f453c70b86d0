/*
 * Gathers the log section of a migrate in section_ while holding the screen to a few lines. Start
 * writes the head of the section and hooks the diagnostics, so that later lines are copied into
 * it. For a kind being converted, Sorting comes before the work, KindLine after it and Sorted
 * last. TakeSection unhooks the diagnostics and hands the section over; Show then puts lines on
 * the screen without logging them. shown_ runs on across the kinds, so early ones use up room that
 * later ones would have had.
 */
#include "driver/migrate_report.h"

#include <algorithm>
#include <utility>

#include "record/field_values.h"

namespace tamup::migrate {

namespace {

// A kind's line names at most this many sorts; the log has every warning.
constexpr std::size_t kSortsNamed = 6;

// The options that were set, in a fixed order and not as typed: a request with add and a skip of
// users gives "--add --skip users".
std::string Options(const MigrateRequest& request) {
  std::string text;
  const auto add = [&](const std::string& option) { text += (text.empty() ? "" : " ") + option; };
  if (request.add) add("--add");
  if (request.replace) add("--replace");
  if (request.dry_run) add("--dry-run");
  if (request.undo) add("--undo");
  if (!request.nodes.empty()) add("--nodes " + request.nodes);
  for (const std::string& kind : request.skip) add("--skip " + kind);
  if (!request.keep.empty()) add("--keep " + request.keep);
  if (request.short_names) add("-N");
  return text.empty() ? "none" : text;
}

// The sorts of `lines`, each counted, the first few of each kept.
std::vector<WarningSort> Sorts(const std::string& lines) {
  std::vector<WarningSort> sorts;
  for (std::size_t at = 0; at < lines.size();) {
    // A last line without a newline ends at the end of the text: in "a\nb" the second search finds
    // nothing, end becomes 3, and at becomes 4, which ends the loop.
    const std::size_t end = std::min(lines.find('\n', at), lines.size());
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const std::string sort = Diagnostics::SortOf(line);
    auto it = std::find_if(sorts.begin(), sorts.end(), [&](const WarningSort& s) { return s.sort == sort; });
    if (it == sorts.end()) it = sorts.insert(sorts.end(), WarningSort{sort, 0, {}});
    ++it->count;
    // The count goes on past the lines kept: five lines of one sort give a count of 5 and three
    // lines.
    if (it->first.size() < Report::kShownPerSort) it->first.push_back(line);
  }
  return sorts;
}

// "3 warnings: texts cut to fit (2), ...", with at most kSortsNamed sorts.
std::string SortsText(const std::vector<WarningSort>& sorts) {
  std::string text;
  for (std::size_t i = 0; i < sorts.size() && i < kSortsNamed; ++i) {
    text += std::string(i == 0 ? " " : ", ") + sorts[i].sort + " (" + Count(sorts[i].count) + ")";
  }
  // Eight sorts give six by name, then ", and 2 sorts more (the log has them)".
  if (sorts.size() > kSortsNamed) {
    text += ", and " + Counted(sorts.size() - kSortsNamed, "sort more", "sorts more") + " (the log has them)";
  }
  return text;
}

}  // namespace

std::string ProgramLine(const Context& c, const std::string& subject, const std::string& text) {
  return c.Program() + ": " + subject + ": " + text;
}

// The hook set by Start holds this object, so it must go before section_ does. Sorting is ended
// too, for a run that stops between Sorting and Sorted.
Report::~Report() {
  c_.session.diag.CopyLinesTo({});
  c_.session.diag.SortWarnings(false);
}

void Report::Start(const std::string& what) {
  // FieldText reads a field out of a record, so the time is first laid into a four-byte image.
  RecordImage now(4);
  now.Put32(0, c_.env().Now());
  section_ = "== " + c_.Program() + " " + what + ", " + FieldText(now, {"Now", 0, 4, FieldKind::Time}) + " UTC ==\n";
  section_ += "program: " + c_.Program() + " " + TAMUP_VERSION + ", for the files of " +
              (c_.session.edition == Edition::Release240 ? "2.40" : "2.41") + "\n";
  if (!c_.request.from.empty()) section_ += "from: " + c_.names.FullName(c_.from) + "\n";
  section_ += "to: " + c_.names.FullName(c_.to) + "\n";
  section_ += "options: " + Options(c_.request) + "\n";
  c_.session.diag.CopyLinesTo([this](std::string_view line) {
    section_ += line;
    section_ += '\n';
  });
}

void Report::Sorting() { c_.session.diag.SortWarnings(true, kShownPerSort); }

void Report::Sorted() { c_.session.diag.SortWarnings(false); }

void Report::KindLine(const Kind& kind, const std::string& done, const std::string& also, const std::string& printed) {
  const std::vector<WarningSort> sorts = c_.session.diag.TakeSorts();
  const std::vector<WarningSort> texts = Sorts(printed);
  std::size_t warnings = 0;
  for (const WarningSort& sort : sorts) warnings += sort.count;
  std::string line = done;
  if (!also.empty()) line += "; " + also;
  line += warnings == 0 ? "; no warnings" : "; " + Counted(warnings, "warning", "warnings") + ":" + SortsText(sorts);
  if (!texts.empty()) line += "; printed:" + SortsText(texts);
  const auto held_back = [](const std::vector<WarningSort>& all) {
    // A sort with more lines than were kept has some that the screen will not show.
    return std::any_of(all.begin(), all.end(), [](const WarningSort& s) { return s.count > s.first.size(); });
  };
  if (held_back(sorts) || held_back(texts)) line += "; the first of each are shown, the log has every one";
  // The printed lines go into the log as they came, before the kind's line.
  section_ += printed;
  c_.session.diag.Notice(kind.keyword(), line);
  Show(First(sorts));
  // Written straight to the screen, past the diagnostics, because section_ already has these
  // lines.
  for (const std::string& text : First(texts)) c_.session.out << text << '\n';
  c_.session.out.flush();
}

std::vector<std::string> Report::First(const std::vector<WarningSort>& sorts) {
  std::vector<std::string> first;
  for (const WarningSort& sort : sorts) {
    for (const std::string& line : sort.first) {
      // The limit is for the whole report: after 20 lines from earlier kinds, 4 are left here.
      // KindLine asks for warnings first, so they take the room before printed texts.
      if (shown_ == kShownInAll) return first;
      first.push_back(line);
      ++shown_;
    }
  }
  return first;
}

void Report::LeftOut(const Kind& kind, const std::string& why) { left_out_.emplace_back(kind.keyword(), why); }

std::string Report::LeftOutText() const {
  std::string text;
  for (std::size_t i = 0; i < left_out_.size(); ++i) {
    // Kinds left out for one cause are named together: "file, filelink: no
    // sysfile.dat".
    if (i > 0 && left_out_[i].second == left_out_[i - 1].second) continue;
    std::string kinds = left_out_[i].first;
    for (std::size_t j = i + 1; j < left_out_.size() && left_out_[j].second == left_out_[i].second; ++j) {
      kinds += ", " + left_out_[j].first;
    }
    text += (text.empty() ? "; left out: " : "; ") + kinds + ": " + left_out_[i].second;
  }
  return text;
}

std::string Report::TakeSection(const std::vector<std::string>& last) {
  // Unhooked first, so that lines told after the handover do not gather in the emptied section_.
  c_.session.diag.CopyLinesTo({});
  for (const std::string& line : last) section_ += line + "\n";
  return std::exchange(section_, {});
}

void Report::Show(const std::vector<std::string>& lines) const {
  for (const std::string& line : lines) c_.session.diag.Echo(line);
}

}  // namespace tamup::migrate
