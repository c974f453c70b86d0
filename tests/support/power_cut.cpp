/*
 * Passes file calls on to the wrapped environment, logs the ones that succeed on watched files,
 * and replays that log to work out what the disk could hold had the power gone. Open ties a handle
 * to its name, Note looks the name up for each logged call, and Close forgets it; one mutex guards
 * the names and the log. PowerCutStates works on the finished log alone: a sync moves a file's
 * baseline forward, and each write or truncation yields a set of states.
 */
#include "tests/support/power_cut.h"

#include <algorithm>
#include <functional>

namespace tamup::test {

namespace {

constexpr std::uint64_t kPage = 4096;

bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Growing fills with zeros: a write of 4 bytes at 12 into a file of 10 makes it 16 long, with
// bytes 10 and 11 zero. A sync changes nothing here.
void Apply(Bytes& file, const FileCall& call) {
  if (call.what == FileCall::What::Truncate) {
    file.resize(static_cast<std::size_t>(call.offset));
  } else if (call.what == FileCall::What::Write) {
    const std::size_t end = static_cast<std::size_t>(call.offset) + call.bytes.size();
    if (file.size() < end) file.resize(end, 0);
    std::copy(call.bytes.begin(), call.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(call.offset));
  }
}

// A write since the last sync, cut into the pages of the file it lies in.
struct Piece {
  // Index into the list of calls; from is inside the piece and to is just past it.
  std::size_t call;
  std::uint64_t from, to;  // offsets in the file
};

}  // namespace

int RecordingEnv::Open(const std::string& name, platform::OpenMode mode, int& handle) {
  const int code = target().Open(name, mode, handle);
  if (code == 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool watched = std::any_of(watched_.begin(), watched_.end(),
                                     [&](const std::string& suffix) { return EndsWith(name, suffix); });
    if (watched) names_[handle] = name;
    // Opening with truncate empties the file without a call to Truncate, so it is logged as one to
    // length 0. Note cannot do it, as it would take the mutex already held here.
    if (watched && mode.truncate) calls_.push_back({FileCall::What::Truncate, name, 0, {}});
  }
  return code;
}

void RecordingEnv::Note(int handle, FileCall call) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto named = names_.find(handle);
  // The handle belongs to a file that is not watched.
  if (named == names_.end()) return;
  call.name = named->second;
  calls_.push_back(std::move(call));
}

int RecordingEnv::Write(int handle, std::span<const std::uint8_t> bytes) {
  std::uint64_t at = 0;
  // Asked before the write, which moves the position on; if it fails, nothing is written.
  if (int code = target().Tell(handle, at); code != 0) return code;
  const int code = target().Write(handle, bytes);
  if (code == 0) Note(handle, {FileCall::What::Write, {}, at, Bytes(bytes.begin(), bytes.end())});
  return code;
}

int RecordingEnv::Truncate(int handle, std::uint64_t length) {
  const int code = target().Truncate(handle, length);
  if (code == 0) Note(handle, {FileCall::What::Truncate, {}, length, {}});
  return code;
}

int RecordingEnv::Sync(int handle) {
  const int code = target().Sync(handle);
  if (code == 0) Note(handle, {FileCall::What::Sync, {}, 0, {}});
  return code;
}

int RecordingEnv::Close(int handle) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Forgotten before the handle is closed: afterwards another thread's Open could get the same
    // number, and this would erase its name.
    names_.erase(handle);
  }
  return target().Close(handle);
}

std::vector<FileCall> RecordingEnv::Calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<PowerCutState> PowerCutStates(const std::map<std::string, Bytes>& before,
                                          const std::vector<FileCall>& calls) {
  std::vector<PowerCutState> states;
  std::map<std::string, Bytes> synced = before;  // what each file holds at its last sync
  std::map<std::string, std::size_t> since;      // the first call after it
  // Only files named in before are followed from the first call, so it must also name, as empty,
  // those the run makes.
  for (const auto& [name, bytes] : before) since[name] = 0;
  for (std::size_t cut = 0; cut < calls.size(); ++cut) {
    const FileCall& call = calls[cut];
    if (call.what == FileCall::What::Sync) {
      Bytes& file = synced[call.name];
      // Replays this file's calls since its last sync, in order, into its baseline; other files
      // keep theirs, as their data is not synced by this.
      for (std::size_t i = since[call.name]; i < cut; ++i) {
        if (calls[i].name == call.name) Apply(file, calls[i]);
      }
      since[call.name] = cut + 1;
      continue;
    }
    // Cut right after this call: every file from its last sync on.
    std::vector<Piece> pieces;
    for (const auto& [name, from] : since) {
      for (std::size_t i = from; i <= cut; ++i) {
        if (calls[i].name != name || calls[i].what != FileCall::What::Write) continue;
        const std::uint64_t end = calls[i].offset + calls[i].bytes.size();
        // Pages are counted from the start of the file, not of the write: 5000 bytes at 4000 give
        // the pieces 4000 to 4096, 4096 to 8192 and 8192 to 9000.
        for (std::uint64_t at = calls[i].offset; at < end; at = (at / kPage + 1) * kPage) {
          pieces.push_back({i, at, std::min(end, (at / kPage + 1) * kPage)});
        }
      }
    }
    // Which pieces of the writes since the last syncs reach the disk.
    const auto state = [&](const std::string& what, const std::function<bool(std::size_t)>& kept) {
      PowerCutState s{what + " after call " + std::to_string(cut), synced};
      for (auto& [name, file] : s.files) {
        for (std::size_t i = since[name]; i <= cut; ++i) {
          // Truncations go in whichever pages are lost, so even the state with everything lost can
          // show a file cut short.
          if (calls[i].name == name && calls[i].what == FileCall::What::Truncate) Apply(file, calls[i]);
        }
        // A lost page keeps what the disk held; past the end of that, nothing.
        for (std::size_t p = 0; p < pieces.size(); ++p) {
          const Piece& piece = pieces[p];
          const FileCall& write = calls[piece.call];
          if (write.name != name) continue;
          // Grown before asking whether the page is kept, since the length survives without the
          // data: 50 lost bytes at the end of a file of 100 leave 150, the last 50 zero.
          if (file.size() < piece.to) file.resize(static_cast<std::size_t>(piece.to), 0);
          if (!kept(p)) continue;
          std::copy_n(write.bytes.begin() + static_cast<std::ptrdiff_t>(piece.from - write.offset),
                      piece.to - piece.from, file.begin() + static_cast<std::ptrdiff_t>(piece.from));
        }
      }
      states.push_back(std::move(s));
    };
    state("all since the syncs lost", [](std::size_t) { return false; });
    state("all kept", [](std::size_t) { return true; });
    // Three pieces give eight states with the two above. With a single piece some states come out
    // the same, which costs only time.
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const std::string page =
          "page " + std::to_string(pieces[p].from / kPage) + " of call " + std::to_string(pieces[p].call);
      state(page + " alone lost", [p](std::size_t q) { return q != p; });
      state(page + " alone kept", [p](std::size_t q) { return q == p; });
    }
  }
  return states;
}

}  // namespace tamup::test
