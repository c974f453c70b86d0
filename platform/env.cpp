// The operating system as an Env: the calls of os_file.h on resolved names,
// with the loops over short transfers that every platform needs.

#include "platform/env.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/os_file.h"

namespace tamup::platform {
namespace {

// A folder's name without the separator it may end in, which some calls of
// the system refuse ("old/" names the folder "old").
std::string Unended(std::string name) {
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') && name[name.size() - 2] != ':') {
    name.pop_back();
  }
  return name;
}

// The runtime's error number for a failure of the standard library's file
// calls, which may come in the system's own numbers.
int ErrorNumber(const std::error_code& error) {
  const std::error_condition condition = error.default_error_condition();
  return condition.category() == std::generic_category() && condition.value() != 0 ? condition.value() : EIO;
}

class SystemEnv final : public Env {
 public:
  int Open(const std::string& name, OpenMode mode, int& handle) override {
    return os::Open(ResolveName(name), mode, handle);
  }

  int OpenScratch(const std::string& folder, std::string& name, int& handle) override {
    // A name no other run of this program uses at the same time, and none
    // this process used before (Windows may still be deleting that file):
    // the process id and the time on the steady clock. One left by a
    // process of the same number long gone is passed over.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int tries = 0; tries < 100; ++tries) {
      name = folder + "tamup-" + std::to_string(os::ProcessId()) + "-" + std::to_string(now + tries) + ".tmp";
      const int code = os::OpenScratch(ResolveName(name), handle);
      if (code != EEXIST) return code;
    }
    return EEXIST;
  }

  int Read(int handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    while (got < buffer.size()) {
      std::size_t n = 0;
      if (const int code = os::Read(handle, buffer.data() + got, buffer.size() - got, n)) return code;
      if (n == 0) break;
      got += n;
    }
    return 0;
  }

  int Write(int handle, std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t n = 0;
      if (const int code = os::Write(handle, bytes.data() + done, bytes.size() - done, n)) return code;
      done += n;
    }
    return 0;
  }

  int Seek(int handle, std::int64_t offset, Origin origin) override {
    std::uint64_t position = 0;
    return os::Seek(handle, offset, origin, position);
  }

  int Tell(int handle, std::uint64_t& position) override { return os::Seek(handle, 0, Origin::Current, position); }
  int Length(int handle, std::uint64_t& length) override { return os::Length(handle, length); }
  int Truncate(int handle, std::uint64_t length) override { return os::Truncate(handle, length); }
  int Sync(int handle) override { return os::Sync(handle); }
  void StartWriteback(int handle, std::uint64_t offset, std::uint64_t length) override {
    os::StartWriteback(handle, offset, length);
  }

  int CopyPermissions(int handle, const std::string& model) override {
    return os::CopyPermissions(handle, ResolveName(model));
  }

  int Identity(int handle, FileIdentity& identity) override { return os::Identity(handle, identity); }
  int Close(int handle) override { return os::Close(handle); }
  void Discard(int handle) override { os::Close(handle); }

  int DeleteHeld(int handle, const std::string& name) override { return os::DeleteHeld(handle, ResolveName(name)); }
  int Delete(const std::string& name) override { return os::Delete(ResolveName(name)); }

  int Rename(const std::string& from, const std::string& to) override {
    return os::Rename(ResolveName(from), ResolveName(to));
  }

  int MakeFolder(const std::string& name) override { return os::MakeFolder(Unended(ResolveName(name))); }
  int RemoveFolder(const std::string& name) override { return os::RemoveFolder(Unended(ResolveName(name))); }
  int SyncFolder(const std::string& name) override { return os::SyncFolder(ResolveName(name)); }

  int Stat(const std::string& name, NameInfo& info) override { return os::Stat(Unended(ResolveName(name)), info); }

  int ListFolder(const std::string& name, std::vector<std::string>& names) override {
    std::error_code error;
    for (std::filesystem::directory_iterator it(ResolveName(name), error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    return error ? ErrorNumber(error) : 0;
  }

  int LinkTarget(const std::string& name, std::string& target) override {
    // As many links as the operating system itself follows before it gives up.
    constexpr int kMostLinks = 40;
    std::filesystem::path path = Unended(ResolveName(name));
    std::error_code error;
    for (int i = 0; i < kMostLinks && std::filesystem::is_symlink(path, error); ++i) {
      const std::filesystem::path next = std::filesystem::read_symlink(path, error);
      if (error) return ErrorNumber(error);
      path = next.is_absolute() ? next : path.parent_path() / next;
    }
    target = path.string();
    return 0;
  }

  int FullName(const std::string& name, std::string& full) override {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(ResolveName(name), error);
    if (error) return ErrorNumber(error);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    full = error ? absolute.string() : canonical.string();
    return 0;
  }

  int CanWriteIn(const std::string& folder) override { return os::CanWriteIn(ResolveName(folder)); }
  std::string ResolveName(const std::string& name) override { return os::ResolveName(name); }

  std::string TemporaryFolder() override {
    std::error_code error;
    const std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty()) return "./";
    return folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
  }

  std::uint32_t ProcessId() override { return os::ProcessId(); }
  bool ProcessLives(std::uint32_t id) override { return os::ProcessLives(id); }
  void CatchInterrupts() override { os::CatchInterrupts(); }
  int Interrupted() override { return os::Interrupted(); }

  std::uint32_t Now() override { return static_cast<std::uint32_t>(std::time(nullptr)); }
  void Sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

Env& Env::Default() {
  static SystemEnv env;
  return env;
}

}  // namespace tamup::platform
