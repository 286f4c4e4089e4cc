// Reaching a file by the name its folder shows, whatever Windows would make of the name.
#pragma once

#include <windows.h>

#include <string>

namespace rez {

// The form of path that Windows takes name for name: "\\?\" before the full path (for a share
// "\\?\UNC\"), '/' turned to '\', "." and ".." resolved here. By its ordinary form a file named
// like a device (NUL, aux.txt, com1.log, CON, CONIN$) opens the device, and one whose name ends
// in a dot or a space opens another file or none; by this form each opens the file a folder's
// listing shows. Paths already in a "\\?\" or "\\.\" form are left alone. open_shared_read
// opens every file by it.
std::wstring verbatim_path(const std::wstring& path);
// GetFileAttributesExW by the verbatim path; false (the system's error kept) when the file or
// folder cannot be reached.
bool path_attributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data);
// GetFileAttributesW by the verbatim path: INVALID_FILE_ATTRIBUTES when it cannot be reached.
DWORD path_attribute_bits(const std::wstring& path);
// Why the system refused a file, as the user is told it ("拒绝访问", "文件名无效"…).
std::wstring system_error_text(DWORD error);

}  // namespace rez
