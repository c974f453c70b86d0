#pragma once

// The names of the files of the new release, each written here once: the
// stores name their files by these, and the file kinds (file_kinds.h),
// which describe each file by its store's record, are known by them. Kept
// apart from the kinds so that a store needs no kind to name its file.

namespace tamup {

namespace new_file {
constexpr const char* kMsgDat = "msg.dat";
constexpr const char* kMsgIdx = "msg.idx";
constexpr const char* kFileDat = "file.dat";
constexpr const char* kFileIdx = "file.idx";
constexpr const char* kUsersDat = "users.dat";
constexpr const char* kUsersIdx = "users.idx";
constexpr const char* kStatsDat = "stats.dat";
constexpr const char* kEchoLinkDat = "echolink.dat";
constexpr const char* kFileEchoLinkDat = "fecholnk.dat";
constexpr const char* kEventsDat = "events.dat";
constexpr const char* kLimitsDat = "limits.dat";
constexpr const char* kNodesDat = "nodes.dat";
constexpr const char* kPackerDat = "packer.dat";
}  // namespace new_file

}  // namespace tamup
