#include "library/file_area_store.h"

namespace tamup {

using namespace file_dat_layout;

RecordImage FileAreaStore::Image() const {
  RecordImage image(kSize);
  image.Put8(kOptionSetByDefault, 1);
  StoreShared(image);
  image.Put16(kThirdLevel, ThirdLevel);
  image.Put32(kThirdFlags, ThirdFlags);
  image.Put32(kThirdExtraFlags, ThirdExtraFlags);
  DownloadPath.Store(image, kDownloadPath);
  UploadPath.Store(image, kUploadPath);
  image.Put32(kFileCount, FileCount);
  EchoTag.Store(image, kEchoTag);
  return image;
}

}  // namespace tamup
