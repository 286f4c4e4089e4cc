// A ZIP or 7z writer's item for a file on disk, as the program's walks of the user's files
// hand one over: read from the file as it is written, its size taken when it is listed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "archive/archive_write.h"

namespace qvltest {

// False when the file cannot be looked at or is a folder.
inline bool archive_item_of_file(const std::string& name, const std::wstring& path, rez::ArchiveItem& out) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa) ||
        (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    out.name = name;
    out.data.clear();
    out.file = path;
    out.size = (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow;
    return true;
}

}  // namespace qvltest
