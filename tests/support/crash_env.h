#pragma once

// Test support for the crash-state explorer (crash_states.h): a folder as
// it stands on disk, the calls of a run that change it, and the Env through
// which the explorer's runs make their calls, which records those calls.
//
// A power cut keeps some of a run's calls and loses others; which ones
// depends on what the run synced. To rebuild what it leaves, the explorer
// needs each call as the disk sees it: a write to a file, whatever name it
// was opened by; a rename of a name in a folder. So the Env keeps a model of
// the folder it runs in (each file a number, each name leading to one) and
// notes every call that changes it as an Effect on that model.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"

namespace tamup::test::crash {

using Bytes = std::vector<std::uint8_t>;

// A folder tree: every folder and every file below it, each file with its
// bytes and the number the model knows it by (its identity, which stays
// with it through renames). Names are relative to the tree's root, with
// '/' between their parts; the root itself is "".
struct FolderImage {
  struct File {
    Bytes bytes;
    unsigned id = 0;
  };
  std::set<std::string> folders;
  std::map<std::string, File> files;

  // The largest file number in the image.
  unsigned LastId() const;
};

// The tree below the current folder, its files numbered from 1 in the order
// of their names. Links and other kinds of file are left out.
FolderImage TakeImage();
// Makes the current folder hold what `image` holds and nothing else. A file
// that is there already is written in place, so that it stays the file it
// was (a run that recorded which file it wrote to finds the same one).
void PutImage(const FolderImage& image);
// True when both hold the same folders, and files of the same names and
// bytes, whatever their numbers.
bool SameContent(const FolderImage& a, const FolderImage& b);
// The names of the files and folders whose presence or bytes differ.
std::vector<std::string> Differences(const FolderImage& a, const FolderImage& b);
// `image` without the files `drop` names.
FolderImage Without(const FolderImage& image, bool (*drop)(const std::string& name));

// The folder a name is in: "" for one in the root.
std::string FolderOf(const std::string& name);

// A call of a run as the disk sees it. Data calls (Truncate, Write) change a
// file and are made durable by a SyncFile of it; name calls (Create, Rename,
// Link, Unlink, MakeFolder, RemoveFolder) change a folder and are made
// durable by a SyncFolder of it. A rename within one folder is one call; a
// rename from one folder into another is two, each made durable by a sync
// of its own folder: a Link of the new name, then an Unlink of the old.
enum class EffectKind { Create, Truncate, Write, SyncFile, Rename, Link, Unlink, MakeFolder, RemoveFolder, SyncFolder };

struct Effect {
  EffectKind kind;
  // The name made, renamed or removed, the folder synced, or the name the
  // file written or synced has at the time.
  std::string name;
  // Where Rename puts it; for the two halves of a rename across folders,
  // the other name.
  std::string to;
  // The file created, changed, synced, renamed or linked; 0 for a rename
  // of a folder.
  unsigned file = 0;
  std::uint64_t offset = 0;  // Write: where it begins; Truncate: the length
  Bytes bytes;               // Write

  bool IsData() const { return kind == EffectKind::Truncate || kind == EffectKind::Write; }
  bool IsName() const;
  bool IsSync() const { return kind == EffectKind::SyncFile || kind == EffectKind::SyncFolder; }
  // "write 32 bytes at 4096 of new/msg.idx", for the report of a state.
  std::string Describe() const;
};

// The Env of the explorer's runs: every call goes on to `base`; the calls
// that change the folder below the current one are noted as effects; and a
// file's identity is the number the model gives it (on a volume no disk
// has), so that a run that records which file it wrote to, and the run
// after it on a state the explorer rebuilt, agree on which file is which,
// although the rebuilt files are others on the disk. Calls on names outside
// the current folder are made but not modelled; their files keep the
// identities the system gives them.
class CrashEnv final : public platform::EnvWrapper {
 public:
  // The volume of every identity this Env gives.
  static constexpr std::uint64_t kModelVolume = 0x74616d7570ull;

  // `image` is what the current folder holds as the run begins; files the
  // run makes get numbers from `first_new_id` on.
  CrashEnv(platform::Env& base, const FolderImage& image, unsigned first_new_id);

  std::vector<Effect> Effects() const;
  // The next number a new file would get.
  unsigned NextId() const;

  int Open(const std::string& name, platform::OpenMode mode, int& handle) override;
  int Write(int handle, std::span<const std::uint8_t> bytes) override;
  int Truncate(int handle, std::uint64_t length) override;
  int Sync(int handle) override;
  int Identity(int handle, platform::FileIdentity& identity) override;
  int Close(int handle) override;
  void Discard(int handle) override;
  int DeleteHeld(int handle, const std::string& name) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int MakeFolder(const std::string& name) override;
  int RemoveFolder(const std::string& name) override;
  int SyncFolder(const std::string& name) override;
  int Stat(const std::string& name, platform::NameInfo& info) override;

 private:
  // The name relative to the current folder, as the system finds it; none
  // when it lies outside.
  std::optional<std::string> Modelled(const std::string& name);
  // The file a handle holds; 0 for a scratch file or one outside.
  unsigned FileOf(int handle) const;
  // Notes a data call or a sync of `file`, under the name it has.
  void NoteOf(EffectKind kind, unsigned file, std::uint64_t offset = 0, Bytes bytes = {});
  void Note(Effect effect);
  void Unlink(const std::string& name);

  mutable std::mutex mutex_;
  std::map<std::string, unsigned> names_;    // of the files, to their numbers
  std::map<unsigned, std::string> name_of_;  // the last name of each file
  std::map<int, unsigned> handles_;
  unsigned next_id_;
  std::vector<Effect> effects_;
};

}  // namespace tamup::test::crash
