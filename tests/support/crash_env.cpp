/*
 * Puts a folder's state into memory and back onto the disk, and records what a run does to that
 * folder as a list of effects. An image taken of the current folder numbers its files, and those
 * numbers seed the environment's maps of names, files and open handles. From then on calls go to
 * the wrapped environment, and a change below the folder is noted once it has succeeded, so the
 * list holds no failed change. The maps and the list are shared under one mutex, and a file keeps
 * its number through writes and renames.
 */
#include "tests/support/crash_env.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/file.h"
#include "tests/support/scratch.h"

namespace tamup::test::crash {
namespace {

namespace fs = std::filesystem;

// The slash must follow the folder's name: "new/a" is below "new", but "new2/a" and "new" itself
// are not. The length is tested first, so the index stays inside the name.
bool IsBelow(const std::string& name, const std::string& folder) {
  return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 && name[folder.size()] == '/';
}

// `name` with the folder `from` at its start made `to`.
std::string Moved(const std::string& name, const std::string& from, const std::string& to) {
  // The name must begin with `from`. The slash stays with the rest: "new/a" moved from "new" to
  // "was" keeps "/a" and becomes "was/a".
  return to + name.substr(from.size());
}

}  // namespace

// Gives 0 for an image without files, so one more than the result is a number no file of the image
// has.
unsigned FolderImage::LastId() const {
  unsigned last = 0;
  for (const auto& [name, file] : files) last = std::max(last, file.id);
  return last;
}

FolderImage TakeImage() {
  FolderImage image;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string name = entry.path().lexically_relative(".").generic_string();
    // Tested before the other two, which follow a link and would take it for the folder or file it
    // leads to.
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      image.folders.insert(name);
    } else if (entry.is_regular_file()) {
      image.files[name].bytes = ReadBytes(name);
    }
  }
  // Numbered after the walk, whose order is unspecified. Counting starts at 1, since FileOf
  // answers 0 for a handle it does not know.
  unsigned id = 0;
  for (auto& [name, file] : image.files) file.id = ++id;
  return image;
}

void PutImage(const FolderImage& image) {
  // Deepest first, so that a folder is empty when its turn comes.
  std::vector<fs::path> gone;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string name = entry.path().lexically_relative(".").generic_string();
    // The kind must match as well as the name: a folder standing where the image has a file is
    // removed, so that the file can be made there.
    const bool wanted = entry.is_directory() && !entry.is_symlink()
                            ? image.folders.contains(name)
                            : !entry.is_symlink() && entry.is_regular_file() && image.files.contains(name);
    if (!wanted) gone.push_back(entry.path());
  }
  // Sorting through reverse iterators gives descending order, in which "a/b" comes before "a". The
  // removals wait for the walk to end, so that they do not change the tree under the iterator.
  std::sort(gone.rbegin(), gone.rend());
  for (const fs::path& path : gone) fs::remove_all(path);
  for (const std::string& folder : image.folders) fs::create_directories(folder);
  for (const auto& [name, file] : image.files) {
    // Written over in place rather than made anew: the same file on the
    // disk. A file that holds its bytes already is left alone, and none is
    // emptied first, which some file systems answer with a flush to disk.
    if (fs::exists(name) && ReadBytes(name) == file.bytes) continue;
    // Opening for both reading and writing keeps the old bytes but fails if there is no file; the
    // second open, for writing alone, then makes it.
    std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
    if (!out.is_open()) out.open(name, std::ios::binary | std::ios::out);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    // Cuts off what a longer old file had past the new end: with 10 bytes on the disk and 4 in the
    // image, the write covers the first 4 and this drops the other 6. It follows the close, which
    // flushes the stream.
    fs::resize_file(name, file.bytes.size());
  }
}

bool SameContent(const FolderImage& a, const FolderImage& b) { return Differences(a, b).empty(); }

// Compares names and bytes but not file numbers. A name that is a folder in one image and a file
// in the other is listed twice, once by the folder comparison and once by a file loop.
std::vector<std::string> Differences(const FolderImage& a, const FolderImage& b) {
  std::vector<std::string> names;
  std::set_symmetric_difference(a.folders.begin(), a.folders.end(), b.folders.begin(), b.folders.end(),
                                std::back_inserter(names));
  for (const auto& [name, file] : a.files) {
    const auto other = b.files.find(name);
    if (other == b.files.end() || other->second.bytes != file.bytes) names.push_back(name);
  }
  for (const auto& [name, file] : b.files) {
    if (!a.files.contains(name)) names.push_back(name);
  }
  return names;
}

FolderImage Without(const FolderImage& image, bool (*drop)(const std::string& name)) {
  FolderImage kept = image;
  std::erase_if(kept.files, [&](const auto& file) { return drop(file.first); });
  return kept;
}

// "a/b/c" gives "a/b", and a name without a slash gives the empty string, which is also how
// Modelled names the current folder.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// True for the effects that change a folder's entries; writes, truncations and syncs are not among
// them.
bool Effect::IsName() const {
  return kind == EffectKind::Create || kind == EffectKind::Rename || kind == EffectKind::Link ||
         kind == EffectKind::Unlink || kind == EffectKind::MakeFolder || kind == EffectKind::RemoveFolder;
}

// The fields depend on the kind: a Truncate keeps the new length in `offset`, and a Link has the
// new name in `name` and the old one in `to`, the reverse of a Rename.
std::string Effect::Describe() const {
  const auto folder = [](const std::string& f) { return f.empty() ? std::string("./") : f + "/"; };
  switch (kind) {
    case EffectKind::Create:
      return "create " + name;
    case EffectKind::Truncate:
      return "truncate " + name + " to " + std::to_string(offset);
    case EffectKind::Write:
      return "write " + std::to_string(bytes.size()) + " bytes at " + std::to_string(offset) + " of " + name;
    case EffectKind::SyncFile:
      return "sync " + name;
    case EffectKind::Rename:
      return "rename " + name + " to " + to;
    case EffectKind::Link:
      return "rename " + to + " to " + name + ", the new name";
    case EffectKind::Unlink:
      return to.empty() ? "delete " + name : "rename " + name + " to " + to + ", the old name gone";
    case EffectKind::MakeFolder:
      return "make folder " + folder(name);
    case EffectKind::RemoveFolder:
      return "remove folder " + folder(name);
    case EffectKind::SyncFolder:
      return "sync folder " + folder(name);
  }
  return {};
}

// `first_new_id` must be above every number in the image, or a file made during the run would
// share its identity with an old one.
CrashEnv::CrashEnv(platform::Env& base, const FolderImage& image, unsigned first_new_id)
    : EnvWrapper(base), next_id_(first_new_id) {
  for (const auto& [name, file] : image.files) {
    names_[name] = file.id;
    name_of_[file.id] = name;
  }
}

std::vector<Effect> CrashEnv::Effects() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return effects_;
}

unsigned CrashEnv::NextId() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return next_id_;
}

// Gives the name relative to the current folder, which must be the one the image was taken in:
// "new/../old/" becomes "old". The current folder itself is the empty string, and a name outside
// it is no value at all. The path is worked out from its text, without asking the disk.
std::optional<std::string> CrashEnv::Modelled(const std::string& name) {
  fs::path path(target().ResolveName(name));
  if (path.is_absolute()) path = path.lexically_relative(fs::current_path());
  std::string relative = path.lexically_normal().generic_string();
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  if (relative == ".") return std::string();
  // An empty path here means that no relative path exists, unlike the empty string returned above
  // for the folder itself.
  if (relative.empty() || relative == ".." || relative.starts_with("../")) return std::nullopt;
  return relative;
}

// This and the three helpers after it take no lock: the caller must hold mutex_, which cannot be
// locked twice by one thread.
unsigned CrashEnv::FileOf(int handle) const {
  const auto it = handles_.find(handle);
  return it != handles_.end() ? it->second : 0;
}

void CrashEnv::Note(Effect effect) { effects_.push_back(std::move(effect)); }

void CrashEnv::NoteOf(EffectKind kind, unsigned file, std::uint64_t offset, Bytes bytes) {
  // The name is the file's latest one, so a write after a rename is noted under the new name.
  // Unlink leaves name_of_ alone, so a file still open after its deletion keeps a name to be noted
  // by.
  Note({kind, name_of_[file], {}, file, offset, std::move(bytes)});
}

void CrashEnv::Unlink(const std::string& name) {
  names_.erase(name);
  Note({EffectKind::Unlink, name});
}

int CrashEnv::Open(const std::string& name, platform::OpenMode mode, int& handle) {
  const std::optional<std::string> modelled = Modelled(name);
  const int code = target().Open(name, mode, handle);
  if (code != 0 || !modelled) return code;
  const std::lock_guard<std::mutex> lock(mutex_);
  auto found = names_.find(*modelled);
  // A name not in the map is taken for a new file and gets the next number. With truncation asked
  // for as well, the Create is noted before the Truncate.
  if (found == names_.end()) {
    found = names_.emplace(*modelled, next_id_++).first;
    name_of_[found->second] = *modelled;
    Note({EffectKind::Create, *modelled, {}, found->second});
  }
  handles_[handle] = found->second;
  if (mode.truncate) NoteOf(EffectKind::Truncate, found->second);
  return 0;
}

int CrashEnv::Write(int handle, std::span<const std::uint8_t> bytes) {
  std::uint64_t at = 0;
  // The position is read before the write moves it: 64 bytes written at position 128 are noted at
  // 128, not at 192.
  if (const int code = target().Tell(handle, at)) return code;
  const int code = target().Write(handle, bytes);
  // A failed write may have written a part, which the explorer's runs
  // never meet: they run without faults.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const unsigned file = FileOf(handle); code == 0 && file != 0) {
    NoteOf(EffectKind::Write, file, at, Bytes(bytes.begin(), bytes.end()));
  }
  return code;
}

int CrashEnv::Truncate(int handle, std::uint64_t length) {
  const int code = target().Truncate(handle, length);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const unsigned file = FileOf(handle); code == 0 && file != 0) {
    NoteOf(EffectKind::Truncate, file, length);
  }
  return code;
}

int CrashEnv::Sync(int handle) {
  const int code = target().Sync(handle);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const unsigned file = FileOf(handle); code == 0 && file != 0) NoteOf(EffectKind::SyncFile, file);
  return code;
}

int CrashEnv::Identity(int handle, platform::FileIdentity& identity) {
  if (const int code = target().Identity(handle, identity)) return code;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Volume and index are replaced by the file's number, while the link count stays real. The
  // number holds even if PutImage has to make the file anew on the disk. Stat must give the same
  // pair, or a file would seem to differ from its own name.
  if (const unsigned file = FileOf(handle); file != 0) identity = {kModelVolume, file, identity.links};
  return 0;
}

int CrashEnv::Close(int handle) {
  {
    // Forgotten before the real close, after which the system may give the same handle number to
    // another file. No effect is noted, since closing does not promise that anything reached the
    // disk.
    const std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(handle);
  }
  return target().Close(handle);
}

void CrashEnv::Discard(int handle) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(handle);
  }
  target().Discard(handle);
}

int CrashEnv::DeleteHeld(int handle, const std::string& name) {
  const std::optional<std::string> modelled = Modelled(name);
  const int code = target().DeleteHeld(handle, name);
  const std::lock_guard<std::mutex> lock(mutex_);
  // The handle is forgotten whether or not the deletion succeeds; the name goes only if it does.
  handles_.erase(handle);
  if (code == 0 && modelled) Unlink(*modelled);
  return code;
}

int CrashEnv::Delete(const std::string& name) {
  const std::optional<std::string> modelled = Modelled(name);
  const int code = target().Delete(name);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (code == 0 && modelled) Unlink(*modelled);
  return code;
}

// A rename of a folder takes every name below it along.
int CrashEnv::Rename(const std::string& from, const std::string& to) {
  const std::optional<std::string> source = Modelled(from);
  const std::optional<std::string> destination = Modelled(to);
  const int code = target().Rename(from, to);
  if (code != 0 || !source || !destination) return code;
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto file = names_.find(*source);
  if (file != names_.end()) {
    // The number is copied before the erase, which invalidates the iterator. A file that stood at
    // the destination loses its name to this one without an Unlink of its own.
    const unsigned id = file->second;
    names_.erase(file);
    names_[*destination] = id;
    name_of_[id] = *destination;
    // Within one folder the rename is a single effect. Between folders it is two, as two folders
    // change: "tmp/a" to "new/a" notes the new name in "new" first, then the old one gone from
    // "tmp".
    if (FolderOf(*source) == FolderOf(*destination)) {
      Note({EffectKind::Rename, *source, *destination, id});
    } else {
      Note({EffectKind::Link, *destination, *source, id});
      Note({EffectKind::Unlink, *source, *destination, id});
    }
    return 0;
  }
  // Reached when the source is no known file, so it is handled as a folder. Keys of a map cannot
  // be changed in place, hence the second map: with "a" renamed to "c", "a/b/f" becomes "c/b/f"
  // and "ab/f" stays. The effect carries 0 as it concerns no single file.
  std::map<std::string, unsigned> renamed;
  for (const auto& [name, id] : names_) {
    const std::string now = IsBelow(name, *source) ? Moved(name, *source, *destination) : name;
    renamed[now] = id;
    name_of_[id] = now;
  }
  names_ = std::move(renamed);
  Note({EffectKind::Rename, *source, *destination, 0});
  return 0;
}

int CrashEnv::MakeFolder(const std::string& name) {
  const std::optional<std::string> modelled = Modelled(name);
  const int code = target().MakeFolder(name);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (code == 0 && modelled) Note({EffectKind::MakeFolder, *modelled});
  return code;
}

int CrashEnv::RemoveFolder(const std::string& name) {
  const std::optional<std::string> modelled = Modelled(name);
  const int code = target().RemoveFolder(name);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (code == 0 && modelled) Note({EffectKind::RemoveFolder, *modelled});
  return code;
}

int CrashEnv::SyncFolder(const std::string& name) {
  const std::optional<std::string> modelled = Modelled(name);
  const int code = target().SyncFolder(name);
  const std::lock_guard<std::mutex> lock(mutex_);
  // The current folder is modelled as an empty string, which still counts as a value, so its sync
  // is noted too.
  if (code == 0 && modelled) Note({EffectKind::SyncFolder, *modelled});
  return code;
}

// A file has the identity of its number, whichever name it is asked by.
int CrashEnv::Stat(const std::string& name, platform::NameInfo& info) {
  const std::optional<std::string> modelled = Modelled(name);
  if (const int code = target().Stat(name, info)) return code;
  // Folders, links and names outside the current folder keep their real identity, as does a file
  // whose name is not in the map.
  if (info.type != platform::NameType::File || info.link || !modelled) return 0;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (const auto it = names_.find(*modelled); it != names_.end())
    info.identity = {kModelVolume, it->second, info.identity.links};
  return 0;
}

}  // namespace tamup::test::crash
