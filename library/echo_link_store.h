#pragma once

// The link store of the new release: it works on one tag at a time, loads
// the tag's links, builds them anew in address order from link lists and
// writes them back over the tag's own slots and the free ones, leaving
// every other tag's records in place (through EchoLinkImage).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/echo_link_image.h"
#include "library/file_warning.h"
#include "library/record_list.h"
#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

// The two files differ in their name and in what a link that leaves out its
// node gets: node 0 for message areas, the node before it for file areas.
enum class EchoLinkVariant { MessageAreas, FileAreas };

// The current link is the store's own EchoLinkRecord part, whose Key is
// that of the selected tag and whose Status is always in use: the record of
// every link added is made straight from it.
class EchoLinkStore : public EchoLinkRecord {
 public:
  // The file lies in `directory`, with a backslash put between the two when
  // the directory is not empty and does not end in one; without a directory
  // it is the bare name, in the current directory. No file is touched.
  EchoLinkStore(platform::Env& env, EchoLinkVariant variant, std::string_view directory = {});

  const std::string& path() const { return path_; }

  // Sets Key from the tag (tags differing only in letter case share one key)
  // and loads the tag's links in file order, the first one current. A file
  // that does not exist holds no links.
  platform::Status SelectTag(std::string_view tag);
  // Sets Key from the tag without loading its links, for a caller that
  // replaces them all anyway.
  void SetTag(std::string_view tag);
  // Empties Links and resets the current link; Key, Mode and DisplayText are
  // kept.
  void Clear();
  // Adds every address of a blank-separated link list, each with its marks
  // "<", ">" and "!", in address order. An address that leaves out its zone
  // or net takes them from the link current before it. `added`, when given,
  // is set to whether a link was added. Fails, adding no further link, when
  // Links cannot hold one more.
  platform::Status AddLinks(std::string_view text, bool* added = nullptr);
  // Writes Links to the file as the complete set of links of Key, through
  // an EchoLinkImage of the file made for this one tag; a conversion of many
  // tags saves them all through one image instead (SaveTo).
  platform::Status Save();
  // Does to `image` what Save does to the file.
  platform::Status SaveTo(EchoLinkImage& image);

  bool FirstLink();
  // Steps on and makes that link current; DisplayText becomes its address
  // written short, relative to the link current before.
  bool NextLink();
  // Steps back and makes that link current; DisplayText is left alone.
  bool PreviousLink();
  // Writes the current link into the link under the cursor.
  bool UpdateCurrent();
  void RemoveCurrent();

  // What the last operations had to tell: link texts that were skipped or
  // cut, and bytes of the file that were not a whole record, each under the
  // link file's name. Each call hands them over once.
  std::vector<FileWarning> TakeWarnings();

  std::uint16_t Mode = 0;  // 1: a point's DisplayText stays empty
  FixedText<64> Text;      // the full address text of the current link
  FixedText<64> DisplayText;
  RecordList Links;  // EchoLinkRecord images of the selected tag

 private:
  // The record of the current link, made in the one image kept for it: a
  // link is added for every address of every list, and needs no heap.
  const RecordImage& CurrentImage();
  // Makes current the first link of the address `wanted`, already read:
  // zone, net, node and point as one number in address order; false when
  // there is none. The same walk sets `place` to
  // where a link of the address `placed` goes when none is found: before
  // the first link that sorts after it, else at the end.
  bool FindAddress(std::uint64_t wanted, std::uint64_t placed, std::size_t& place);
  // Inserts the current link into Links at `place`; the cursor rests on it.
  bool InsertAt(std::size_t place);
  // Whether Links is known to be in address order, as AddLinks keeps it from
  // Clear on, so that FindAddress may halve rather than walk: good while
  // Links holds the number of links it held when last known (a caller that
  // adds or removes links itself makes it walk again).
  bool InOrder() const { return in_order_ && Links.Count() == ordered_count_; }
  void KeepOrder(bool ordered);
  void MakeCurrent(const std::uint8_t* link);

  platform::Env& env_;
  EchoLinkVariant variant_;
  std::string path_;
  std::vector<FileWarning> warnings_;
  RecordImage current_image_{kEchoLinkFields.end()};
  bool in_order_ = true;
  std::size_t ordered_count_ = 0;
};

}  // namespace tamup
