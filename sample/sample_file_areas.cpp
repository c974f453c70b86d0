#include "legacy/file_area.h"
#include "sample/sample.h"

namespace tamup::sample {

using namespace legacy::file_area_layout;

namespace {

struct FileArea {
  const char* name;
  std::int16_t number;
  const char* upload;
  const char* download;
  const char* short_name;
  const char* echo_tag;
  const char* links[3];
};

RecordImage Record(const FileArea& a) {
  RecordImage r(kSize);
  r.PutText(kName, kNameRoom, a.name);
  r.Put16(kAreaNumber, static_cast<std::uint16_t>(a.number));
  r.PutText(kUploadPath, kUploadPathRoom, a.upload);
  r.PutText(kDownloadPath, kDownloadPathRoom, a.download);
  r.Put8(kFirstLevel, 10);
  r.Put32(kFirstFlags, 0x00000001u * a.number);
  r.Put8(kSecondLevel, 50);
  r.Put32(kSecondFlags, 0x40000000u);
  r.PutText(kShortName, kShortNameRoom, a.short_name);
  r.PutText(kEchoTag, kEchoTagRoom, a.echo_tag);
  for (std::size_t i = 0; i < 3; ++i) r.PutText(kLinkText[i], kLinkTextRoom, a.links[i]);
  return r;
}

}  // namespace

// Plain areas and file echoes with links in all three lists.
bool WriteFileAreas(const std::string& folder) {
  const FileArea areas[] = {
      {"Uploads", 1, "C:\\BBS\\UPLOAD\\", "C:\\BBS\\UPLOAD\\", "UPLOADS  ", "", {"", "", ""}},
      {"Tools", 7, "C:\\BBS\\UPLOAD\\", "C:\\BBS\\FILES\\TOOLS\\", "TOOLS", "", {"", "", ""}},
      {"Net news", 8, "", "C:\\BBS\\FILES\\NEWS", "NEWS", "NET_NEWS",
       {"2:331/101 102 >2:332/5 <!103.1", "2:331/200", ""}},
      {"Regional files", 9, "", "C:\\BBS\\FILES\\R21\\", "", "R21.FILES",
       {"21:4/11 12", ">21:4/20 <21:5/1", "!21:4/30.2"}},
  };
  std::vector<RecordImage> records;
  for (const FileArea& area : areas) records.push_back(Record(area));
  return WriteRecords(folder + kFileName, records);
}

}  // namespace tamup::sample
