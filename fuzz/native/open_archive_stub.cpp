// No window shows an archive here: no path is the open archive.
#include "archive/files/open_archive_check.h"

namespace rez {

std::optional<DiskStamp> open_archive_stamp(const std::wstring&) { return std::nullopt; }

}  // namespace rez
