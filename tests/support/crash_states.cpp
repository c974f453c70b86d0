#include "tests/support/crash_states.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace tamup::test::crash {
namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::size_t kNever = SIZE_MAX;
// Faults told in full in a tally; the rest are counted.
constexpr std::size_t kFaultsTold = 12;

// A folder as the calls kept so far leave it.
struct Disk {
  std::set<std::string> folders;
  std::map<std::string, unsigned> names;
  std::map<unsigned, Bytes> files;

  explicit Disk(const FolderImage& image) : folders(image.folders) {
    for (const auto& [name, file] : image.files) {
      names[name] = file.id;
      files[file.id] = file.bytes;
    }
  }

  bool Reachable(std::string folder) const {
    for (; !folder.empty(); folder = FolderOf(folder)) {
      if (!folders.contains(folder)) return false;
    }
    return true;
  }

  // A file whose name, or whose folder, was lost is gone; one whose making
  // was lost while a later name of it was kept is empty, less what was
  // written to it.
  FolderImage Image() const {
    FolderImage image;
    for (const std::string& folder : folders) {
      if (Reachable(folder)) image.folders.insert(folder);
    }
    for (const auto& [name, id] : names) {
      if (!Reachable(FolderOf(name))) continue;
      const auto file = files.find(id);
      image.files[name] = {file != files.end() ? file->second : Bytes(), id};
    }
    return image;
  }

  void Write(const Effect& write, const std::vector<bool>* pages) {
    Bytes& bytes = files[write.file];
    const std::uint64_t end = write.offset + write.bytes.size();
    std::size_t page = 0;
    for (std::uint64_t from = write.offset; from < end; ++page) {
      const std::uint64_t to = std::min(end, (from / kPage + 1) * kPage);
      if (pages == nullptr || (*pages)[page]) {
        if (bytes.size() < to) bytes.resize(static_cast<std::size_t>(to));
        std::copy(write.bytes.begin() + static_cast<std::ptrdiff_t>(from - write.offset),
                  write.bytes.begin() + static_cast<std::ptrdiff_t>(to - write.offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(from));
      }
      from = to;
    }
  }

  // A rename of a folder takes every name below it along.
  void Rename(const Effect& rename) {
    if (rename.file != 0) {
      if (const auto it = names.find(rename.name); it != names.end() && it->second == rename.file) names.erase(it);
      names[rename.to] = rename.file;
      return;
    }
    const auto moved = [&](const std::string& name) -> std::optional<std::string> {
      if (name == rename.name) return rename.to;
      if (name.size() > rename.name.size() && name.starts_with(rename.name) && name[rename.name.size()] == '/') {
        return rename.to + name.substr(rename.name.size());
      }
      return std::nullopt;
    };
    std::set<std::string> now_folders;
    for (const std::string& folder : folders) now_folders.insert(moved(folder).value_or(folder));
    now_folders.insert(rename.to);
    folders = std::move(now_folders);
    std::map<std::string, unsigned> now_names;
    for (const auto& [name, id] : names) now_names[moved(name).value_or(name)] = id;
    names = std::move(now_names);
  }

  void Apply(const Effect& effect, const std::vector<bool>* pages = nullptr) {
    switch (effect.kind) {
      case EffectKind::Create:
        names[effect.name] = effect.file;
        files[effect.file].clear();
        break;
      case EffectKind::Truncate:
        files[effect.file].resize(static_cast<std::size_t>(effect.offset));
        break;
      case EffectKind::Write:
        Write(effect, pages);
        break;
      case EffectKind::Rename:
        Rename(effect);
        break;
      case EffectKind::Link:
        names[effect.name] = effect.file;
        break;
      case EffectKind::Unlink:
        names.erase(effect.name);
        break;
      case EffectKind::MakeFolder:
        folders.insert(effect.name);
        break;
      case EffectKind::RemoveFolder:
        folders.erase(effect.name);
        break;
      case EffectKind::SyncFile:
      case EffectKind::SyncFolder:
        break;
    }
  }
};

// The number of pages of its file a write touches.
std::size_t PagesOf(const Effect& write) {
  if (write.bytes.empty()) return 0;
  return static_cast<std::size_t>((write.offset + write.bytes.size() - 1) / kPage - write.offset / kPage + 1);
}

// For each call, the first later sync that makes it durable (kNever when
// none does): for a data call, a sync of its file; for a name call, a sync
// of the folder it changes.
std::vector<std::size_t> DurableAt(const std::vector<Effect>& effects) {
  std::vector<std::size_t> durable(effects.size(), kNever);
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const Effect& e = effects[i];
    if (e.IsData()) {
      for (std::size_t j = i + 1; j < effects.size(); ++j) {
        if (effects[j].kind == EffectKind::SyncFile && effects[j].file == e.file) {
          durable[i] = j;
          break;
        }
      }
    } else if (e.IsName()) {
      // A rename lasts once the folder of its new name is synced.
      const std::string folder = FolderOf(e.kind == EffectKind::Rename ? e.to : e.name);
      for (std::size_t j = i + 1; j < effects.size(); ++j) {
        if (effects[j].kind == EffectKind::SyncFolder && effects[j].name == folder) {
          durable[i] = j;
          break;
        }
      }
    }
  }
  return durable;
}

// A text of everything a state holds, for telling states apart.
std::string ContentKey(const FolderImage& image) {
  std::string key;
  for (const std::string& folder : image.folders) key += "d" + folder + '\0';
  for (const auto& [name, file] : image.files) {
    key += "f" + name + '\0' + std::to_string(file.bytes.size()) + '\0';
    key.append(file.bytes.begin(), file.bytes.end());
  }
  return key;
}

// Gathers the states, each once: only what tells a state is kept, and its
// folder built again when it is tried.
class StateList {
 public:
  explicit StateList(const std::vector<Effect>& effects) : effects_(effects) {}

  std::string Call(std::size_t i) const {
    return "call " + std::to_string(i + 1) + " (" + effects_[i].Describe() + ")";
  }
  std::string After(std::size_t cut) const {
    if (cut == 0) return "before call 1 of " + std::to_string(effects_.size());
    return "after " + Call(cut - 1) + " of " + std::to_string(effects_.size());
  }

  void Add(CrashState state, const FolderImage& image) {
    const std::string end = state.cut == effects_.size() ? "end" : "";
    if (!seen_.insert(std::hash<std::string>()(end + ContentKey(image))).second) return;
    states_.push_back(std::move(state));
  }
  std::vector<CrashState> Take() { return std::move(states_); }

 private:
  const std::vector<Effect>& effects_;
  std::set<std::size_t> seen_;
  std::vector<CrashState> states_;
};

// Only the first `count` of a write's pages kept, or only one, or all but one.
std::vector<bool> FirstPages(std::size_t pages, std::size_t count) {
  std::vector<bool> kept(pages, false);
  std::fill_n(kept.begin(), count, true);
  return kept;
}

std::vector<bool> OnePage(std::size_t pages, std::size_t page, bool only) {
  std::vector<bool> kept(pages, !only);
  kept[page] = only;
  return kept;
}

}  // namespace

FolderImage StateImage(const FolderImage& before, const std::vector<Effect>& effects, const CrashState& state) {
  Disk disk(before);
  std::size_t next_lost = 0, next_split = 0;
  for (std::size_t i = 0; i < state.cut; ++i) {
    if (next_lost < state.lost.size() && state.lost[next_lost] == i) {
      ++next_lost;
      continue;
    }
    const bool split = next_split < state.splits.size() && state.splits[next_split].write == i;
    disk.Apply(effects[i], split ? &state.splits[next_split++].pages : nullptr);
  }
  return disk.Image();
}

std::vector<CrashState> BuildCrashStates(const FolderImage& before, const std::vector<Effect>& effects) {
  const std::size_t calls = effects.size();
  const std::vector<std::size_t> durable = DurableAt(effects);
  const auto unsynced = [&](std::size_t i, std::size_t cut) { return !effects[i].IsSync() && durable[i] >= cut; };
  StateList list(effects);
  const auto add = [&](CrashState state) { list.Add(state, StateImage(before, effects, state)); };

  // Every call kept, the disk at each cut in turn; a kill in the middle of
  // a write of several pages may leave its first pages, too.
  {
    Disk disk(before);
    list.Add({Loss::None, 0, {}, {}, list.After(0)}, disk.Image());
    for (std::size_t cut = 1; cut <= calls; ++cut) {
      const Effect& last = effects[cut - 1];
      const std::size_t pages = last.kind == EffectKind::Write ? PagesOf(last) : 0;
      for (std::size_t kept = 1; kept < pages; ++kept) {
        Disk cut_short = disk;
        const CrashState state{
            Loss::None,
            cut,
            {},
            {{cut - 1, FirstPages(pages, kept)}},
            list.After(cut - 1) + ", and of " + list.Call(cut - 1) + " its first " + std::to_string(kept) + " pages"};
        cut_short.Apply(last, &state.splits.front().pages);
        list.Add(state, cut_short.Image());
      }
      disk.Apply(last);
      list.Add({Loss::None, cut, {}, {}, list.After(cut)}, disk.Image());
    }
  }
  // One call lost, for every cut before which it was not made durable.
  for (std::size_t lost = 0; lost < calls; ++lost) {
    if (effects[lost].IsSync()) continue;
    Disk disk(before);
    for (std::size_t i = 0; i < lost; ++i) disk.Apply(effects[i]);
    for (std::size_t cut = lost + 2; cut <= calls && unsynced(lost, cut); ++cut) {
      disk.Apply(effects[cut - 1]);
      list.Add({Loss::OneCall, cut, {lost}, {}, list.After(cut) + ", " + list.Call(lost) + " lost"}, disk.Image());
    }
  }
  // All that was not synced of data, of names, or of both, lost.
  const struct {
    Loss loss;
    bool data, names;
    const char* what;
  } kLosses[] = {
      {Loss::UnsyncedData, true, false, "every write and truncation not synced lost"},
      {Loss::UnsyncedNames, false, true, "every folder change not synced lost"},
      {Loss::AllUnsynced, true, true, "only what was synced kept"},
  };
  for (const auto& loss : kLosses) {
    for (std::size_t cut = 1; cut <= calls; ++cut) {
      CrashState state{loss.loss, cut, {}, {}, list.After(cut) + ", " + loss.what};
      for (std::size_t i = 0; i < cut; ++i) {
        if (unsynced(i, cut) && ((loss.data && effects[i].IsData()) || (loss.names && effects[i].IsName()))) {
          state.lost.push_back(i);
        }
      }
      add(std::move(state));
    }
  }
  // A write of several pages, some of them kept: right after it, and just
  // before it was made durable (or at the end, when it never was).
  for (std::size_t write = 0; write < calls; ++write) {
    const std::size_t pages = PagesOf(effects[write]);
    if (effects[write].kind != EffectKind::Write || pages < 2) continue;
    for (const std::size_t cut : {write + 1, std::min(durable[write], calls)}) {
      for (std::size_t page = 0; page < pages; ++page) {
        for (const bool only : {true, false}) {
          add({Loss::SplitWrite,
               cut,
               {},
               {{write, OnePage(pages, page, only)}},
               list.After(cut) + ", of " + list.Call(write) + (only ? " only page " : " every page but ") +
                   std::to_string(page + 1) + " of " + std::to_string(pages) + " kept"});
        }
      }
    }
  }
  // The pages of a file that writes not yet synced touched: one of them
  // not written back while the others were, or one written back alone.
  for (std::size_t cut = 1; cut <= calls; ++cut) {
    std::map<unsigned, std::set<std::uint64_t>> touched;
    std::map<unsigned, std::string> names;  // as they are at the cut
    for (std::size_t i = 0; i < cut; ++i) {
      if (effects[i].kind != EffectKind::Write || !unsynced(i, cut)) continue;
      names[effects[i].file] = effects[i].name;
      for (std::size_t page = 0; page < PagesOf(effects[i]); ++page) {
        touched[effects[i].file].insert(effects[i].offset / kPage + page);
      }
    }
    for (const auto& [file, pages] : touched) {
      if (pages.size() < 2) continue;
      for (const std::uint64_t page : pages) {
        for (const bool only : {true, false}) {
          const auto name = names.find(file);
          CrashState state{Loss::UnwrittenPage,
                           cut,
                           {},
                           {},
                           list.After(cut) + ", of " + (name != names.end() ? name->second : "a file") + " " +
                               (only ? "only page " : "every page but ") + std::to_string(page + 1) +
                               " of those not synced written back"};
          for (std::size_t i = 0; i < cut; ++i) {
            const Effect& e = effects[i];
            if (e.kind != EffectKind::Write || e.file != file || !unsynced(i, cut)) continue;
            std::vector<bool> kept(PagesOf(e));
            for (std::size_t j = 0; j < kept.size(); ++j) kept[j] = (e.offset / kPage + j == page) == only;
            state.splits.push_back({i, std::move(kept)});
          }
          add(std::move(state));
        }
      }
    }
  }
  return list.Take();
}

bool IsLockFile(const std::string& name) { return name.ends_with(".lck"); }

namespace {

bool NoLeftover(const std::string&) { return false; }

// The states tried: all of those that lose no call, then of the others an
// even spread.
std::vector<const CrashState*> Chosen(const std::vector<CrashState>& states, std::size_t most) {
  std::vector<const CrashState*> whole, others;
  for (const CrashState& state : states) (state.loss == Loss::None ? whole : others).push_back(&state);
  const std::size_t room = most > whole.size() ? most - whole.size() : 0;
  std::vector<const CrashState*> chosen = whole;
  if (others.size() <= room) {
    chosen.insert(chosen.end(), others.begin(), others.end());
  } else {
    for (std::size_t i = 0; i < room; ++i) chosen.push_back(others[i * others.size() / room]);
  }
  return chosen;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Judges each next run: a result that a run after a kill leaves, or that
// the kind allows; or a refusal that changed nothing and lost nothing; and
// never a change to a file the uninterrupted run leaves as it was.
class Judge {
 public:
  Judge(const CrashSweep& sweep, const FolderImage& before, const FolderImage& finished)
      : sweep_(sweep), leftover_(sweep.leftover != nullptr ? sweep.leftover : NoLeftover), before_(before) {
    for (const auto& [name, file] : before.files) {
      const auto now = finished.files.find(name);
      if (now != finished.files.end() && now->second.bytes == file.bytes) untouched_[name] = file.bytes;
    }
  }

  // What is wrong with the outcome; empty when nothing is.
  std::string Verdict(const CrashState& state, const FolderImage& image, const RunResult& run,
                      const FolderImage& after) {
    for (const auto& [name, bytes] : untouched_) {
      const auto now = after.files.find(name);
      if (now == after.files.end() || now->second.bytes != bytes) return name + " changed, which the run never changes";
    }
    if (run.status == 2) return Refusal(image, run, after);
    if (run.status != 0) return "the next run ended " + std::to_string(run.status) + ": " + FirstLine(run.err);
    const bool after_kill = kill_results_.contains(ContentKey(after));
    if (state.loss == Loss::None && !after_kill) {
      kill_results_.insert(ContentKey(after));
      nearest_ = after;
    }
    if (sweep_.allowed) {
      const std::string wrong = sweep_.allowed(before_, after);
      return wrong.empty() ? wrong : "the next run ended 0, but " + wrong;
    }
    if (state.loss == Loss::None || after_kill) return {};
    return "the next run ended 0, but its result differs from every result of a run after a kill (" +
           Joined(Differences(after, nearest_)) + " differ from the last)";
  }

 private:
  std::string Refusal(const FolderImage& state, const RunResult& run, const FolderImage& after) const {
    const std::vector<std::string> changed = Differences(Without(after, leftover_), Without(state, leftover_));
    if (!changed.empty()) return "the next run refused (" + FirstLine(run.err) + "), but changed " + Joined(changed);
    if (sweep_.kept) {
      if (const std::string lost = sweep_.kept(before_, after); !lost.empty()) {
        return "the next run refused (" + FirstLine(run.err) + "), and the sysop's files were lost: " + lost;
      }
    }
    return {};
  }

  const CrashSweep& sweep_;
  bool (*leftover_)(const std::string&);
  const FolderImage& before_;
  std::map<std::string, Bytes> untouched_;
  std::set<std::string> kill_results_;
  FolderImage nearest_;
};

void Note(CrashTally& tally, const std::string& fault) {
  if (tally.faults.size() < kFaultsTold) tally.faults.push_back(fault);
}

}  // namespace

CrashTally SweepCrashStates(const CrashSweep& sweep) {
  const FolderImage before = TakeImage();
  FaultEnv quick;
  quick.SkipSyncs(true);  // what a sync makes durable is the explorer's to say
  CrashEnv recorder(quick, before, before.LastId() + 1);
  const RunResult first = RunTamup(recorder, sweep.args, sweep.edition);
  const FolderImage finished = TakeImage();
  const std::vector<Effect> effects = recorder.Effects();
  const std::vector<CrashState> states = BuildCrashStates(before, effects);

  CrashTally tally;
  tally.built = static_cast<unsigned>(states.size());
  bool (*const leftover)(const std::string&) = sweep.leftover != nullptr ? sweep.leftover : NoLeftover;
  for (const CrashState& state : states) {
    if (state.cut != effects.size()) continue;
    const FolderImage image = StateImage(before, effects, state);
    if (state.loss == Loss::None && state.splits.empty() && !SameContent(image, finished)) {
      ++tally.wrong;
      Note(tally, "the calls noted do not rebuild what the run left: " + Joined(Differences(image, finished)));
    }
    // A finished run's result stands whatever a cut after it loses.
    if (first.status != 0 || state.loss == Loss::None) continue;
    ++tally.ended;
    if (const std::vector<std::string> lost = Differences(Without(image, leftover), Without(finished, leftover));
        !lost.empty()) {
      ++tally.undone;
      Note(tally, state.how + ": the finished run's " + Joined(lost) + " not as it left them");
    }
  }

  Judge judge(sweep, before, finished);
  // The whole sweep, for a change to what a run syncs: some ten times as long.
  const bool every = std::getenv("TAMUP_EVERY_CRASH_STATE") != nullptr;
  for (const CrashState* state : Chosen(states, every ? states.size() : sweep.most_states)) {
    const FolderImage image = StateImage(before, effects, *state);
    PutImage(image);
    FaultEnv base;
    base.SkipSyncs(true);
    CrashEnv env(base, image, recorder.NextId());
    const RunResult run = RunTamup(env, sweep.args, sweep.edition);
    ++tally.tried;
    if (const std::string wrong = judge.Verdict(*state, image, run, TakeImage()); !wrong.empty()) {
      ++tally.wrong;
      Note(tally, state->how + ": " + wrong);
    }
  }
  return tally;
}

RunResult ForEachCrashState(
    const std::vector<std::string>& args,
    const std::function<void(const CrashState& state, const FolderImage& image, platform::Env& next)>& each) {
  const FolderImage before = TakeImage();
  FaultEnv quick;
  quick.SkipSyncs(true);
  CrashEnv recorder(quick, before, before.LastId() + 1);
  const RunResult first = RunTamup(recorder, args);
  const std::vector<Effect> effects = recorder.Effects();
  for (const CrashState& state : BuildCrashStates(before, effects)) {
    const FolderImage image = StateImage(before, effects, state);
    PutImage(image);
    FaultEnv base;
    base.SkipSyncs(true);
    CrashEnv env(base, image, recorder.NextId());
    each(state, image, env);
  }
  return first;
}

std::string Summary(const std::string& what, const CrashTally& tally) {
  std::string text = what + ": " + std::to_string(tally.tried) + " crash states tried (of " +
                     std::to_string(tally.built) + " built), " + std::to_string(tally.wrong) + " wrong; " +
                     std::to_string(tally.ended) + " after the run ended, " + std::to_string(tally.undone) +
                     " losing its result\n";
  for (const std::string& fault : tally.faults) text += "  " + fault + "\n";
  const unsigned told = static_cast<unsigned>(tally.faults.size());
  if (tally.wrong + tally.undone > told) {
    text += "  and " + std::to_string(tally.wrong + tally.undone - told) + " more\n";
  }
  return text;
}

}  // namespace tamup::test::crash
