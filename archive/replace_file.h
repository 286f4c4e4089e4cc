// Whole-file writes that must survive a failed, stopped or killed write: rewrites of
// archives and the files extraction writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/util.h"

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

// Up to this size a file that takes a name nothing holds yet is written straight under it:
// one short write, where a file beside and a move would cost more than the write itself.
constexpr uint64_t kExtractInPlaceLimit = uint64_t{1} << 20;

class TempFileNote;

// One file extraction writes at a path, in as many pieces as the caller has. Whatever ends
// the write early (a failure, a stop, a kill) costs nothing the user had: a name nothing
// holds is created only when nothing is there (and taken back if the write fails); a file
// that replaces another, or one too large for a single short write, is written beside it
// under a noted temporary name and moved over the name only when whole. Every call that fails leaves the
// cause in GetLastError(); an unfinished file is taken back when the object goes.
class ExtractedFile {
public:
    ExtractedFile();
    ~ExtractedFile();
    ExtractedFile(const ExtractedFile&) = delete;
    ExtractedFile& operator=(const ExtractedFile&) = delete;

    // size: the bytes to come. A read-only file at path is not replaced (ERROR_ACCESS_DENIED).
    bool open(const std::wstring& path, uint64_t size);
    bool write(const uint8_t* data, size_t length);
    // The file takes its name. False when it cannot (the old file there stays as it was).
    bool finish();
    // Takes back what was written; a file the name held before stays as it was.
    void abandon();
    // Whether finish puts the file in the place of one of the user's that held the name.
    bool replaces() const { return replaces_; }

private:
    std::wstring path_;
    std::wstring written_;  // path_, or the temporary file beside it
    FileHandle file_;
    std::unique_ptr<TempFileNote> note_;
    bool replaces_ = false;
};

// An ExtractedFile of known bytes, written in one go.
bool write_extracted(const std::wstring& path, const uint8_t* data, size_t length);

}  // namespace rez
