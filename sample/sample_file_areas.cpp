/*
 * Turns a table of four file areas into legacy records and writes them to one file in the given
 * folder. Each row passes through Record, which copies it into a LegacyFileArea, adds levels and
 * flags and encodes the whole by kFileAreaFields. WriteRecords then puts the images one after the
 * other in table order, and its result goes back to the caller.
 */
#include "legacy/file_area.h"
#include "sample/sample.h"

namespace tamup::sample {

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
  legacy::LegacyFileArea area;
  area.Name = a.name;
  area.AreaNumber = a.number;
  area.UploadPath = a.upload;
  area.DownloadPath = a.download;
  area.FirstLevel = 10;
  // The area number itself serves as the flag bits, so the areas differ here: area 7 gets
  // 0x00000007, area 8 gets 0x00000008.
  area.FirstFlags = 0x00000001u * static_cast<std::uint32_t>(a.number);
  area.SecondLevel = 50;
  area.SecondFlags = 0x40000000u;
  area.ShortName = a.short_name;
  area.EchoTag = a.echo_tag;
  for (std::size_t i = 0; i < 3; ++i) area.LinkText[i] = a.links[i];
  return ImageOf<legacy::kFileAreaFields>(area);
}

}  // namespace

// Plain areas and file echoes with links in all three lists.
bool WriteFileAreas(const std::string& folder) {
  const FileArea areas[] = {
      {"Uploads", 1, "C:\\BBS\\UPLOAD\\", "C:\\BBS\\UPLOAD\\", "UPLOADS  ", "", {"", "", ""}},
      {"Tools", 7, "C:\\BBS\\UPLOAD\\", "C:\\BBS\\FILES\\TOOLS\\", "TOOLS", "", {"", "", ""}},
      {"Net news",
       8,
       "",
       "C:\\BBS\\FILES\\NEWS",
       "NEWS",
       "NET_NEWS",
       {"2:331/101 102 >2:332/5 <!103.1", "2:331/200", ""}},
      {"Regional files",
       9,
       "",
       "C:\\BBS\\FILES\\R21\\",
       "",
       "R21.FILES",
       {"21:4/11 12", ">21:4/20 <21:5/1", "!21:4/30.2"}},
  };
  std::vector<RecordImage> records;
  for (const FileArea& area : areas) records.push_back(Record(area));
  return WriteRecords(folder + legacy::LegacyFileArea::kFileName, records);
}

}  // namespace tamup::sample
