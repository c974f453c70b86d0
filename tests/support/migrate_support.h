#pragma once

// Test support for migrate: the sample, its reference conversion kind by
// kind, and what a folder holds.

#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace tamup::test {

// Every file of the new release a migrate of the sample writes.
extern const std::vector<std::string> kMigratedFiles;

// Every file below `folder` with its content; a link by what it points to,
// a folder by its name and a closing "/".
std::map<std::string, Bytes> FolderSnapshot(const std::string& folder = ".");

// The sample written into old/ and converted kind by kind into ref/.
void WriteSampleAndReference();

// Every kind of old/ converted into ref/ a second time, as --add into a copy
// of ref/ converts it.
void ConvertSampleAgain(platform::Env& env);

std::string LastLine(const RunResult& r);
bool HasLine(const RunResult& r, const std::string& line);

// The files of `folder` are those of `reference`, byte for byte, and no
// other file is there but the migrate's own (its log and its record).
void ExpectSameFolder(const std::string& folder, const std::string& reference);

// Sets the node file folder config.dat names.
void PutNodeFileDir(const std::string& config_path, const std::string& folder);

// The migrate `args` run with its `nth` move of a file into the new folder
// failing: a migrate that moved some files in and not the rest, as it
// leaves its staging.
void LeaveHalfMovedIn(FaultEnv& env, const std::vector<std::string>& args, unsigned nth = 2);

// The verdict lines of a migrate into `to` that moved its files in.
std::vector<std::string> MigratedLines(const std::string& to);

}  // namespace tamup::test
