// Whole-file rewrites of archives that must survive a failed write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rez {

// Writes the bytes beside `path` and then moves them over it in one step, so that a failed
// or cut-short write leaves an existing file exactly as it was. On failure nothing is left
// behind but the untouched original, and GetLastError() holds the cause. A read-only file is
// not replaced (ERROR_ACCESS_DENIED).
bool write_file_replacing(const std::wstring& path, const uint8_t* data, size_t length);

inline bool write_file_replacing(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    return write_file_replacing(path, bytes.data(), bytes.size());
}

// An existing file (not a folder) carrying the read-only attribute.
bool is_read_only_file(const std::wstring& path);

// For a read-only file at path: true, with the message that names it and says it is left as
// it was. Every road that would replace an archive asks this before it writes anything.
bool refuse_read_only(const std::wstring& path, std::wstring& err);

// Another program has the file open and lets no one else read it or move another file over
// it (or has it locked).
bool held_by_another_program(const std::wstring& path);

// For an archive that another program holds: says so, names it and that it is left as it was.
std::wstring in_use_message(const std::wstring& path);

// The message for a failed write of the archive at path, from the system's error code: a
// read-only file or a full disk says so; any other cause gives otherwise. Each names the file.
std::wstring replace_failure_message(const std::wstring& path, unsigned long error, const std::wstring& otherwise);

}  // namespace rez
