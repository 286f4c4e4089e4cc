// Whole-file writes that must survive a failed, stopped or killed write: rewrites of
// archives and the files extraction writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract_names.h"
#include "archive/util.h"

namespace rez {

struct DiskStamp;
class TempFileNote;

// The one way a finished file takes its place. It is written beside its target under the
// noted temporary name (temp_name_beside), and only when whole is it moved over the target in
// one step, so a failed, stopped or killed write leaves the target exactly as it was. A
// read-only target is refused; a target the road read first is checked, just before the move,
// to be the file it read; a move that meets another program's hold is tried again for a short
// while. Every failure names the user's file, never the temporary one.
class Placement {
public:
    explicit Placement(std::wstring target);
    ~Placement();  // an unfinished temporary file is removed (unless kept)
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // The temporary name is noted and free; a read-only target is refused. For writers that
    // create the file themselves, by its name (temp()).
    bool begin(std::wstring& err);
    // begin, and the temporary file created empty and open (file()).
    bool create(std::wstring& err, unsigned long access = 0x40000000 /* GENERIC_WRITE */,
                unsigned long share = 1 /* FILE_SHARE_READ */);
    // The target must still be this file (its size, last write time and head) when the
    // finished file moves over it; another program's change since is refused.
    void expect_target(const DiskStamp& as_read);

    const std::wstring& target() const { return target_; }
    const std::wstring& temp() const { return temp_; }
    FileHandle& file() { return file_; }

    // Closes the file, checks the target and moves over it. False with err (the target as it
    // was; the temporary file removed unless keep_on_failure was asked).
    bool finish(std::wstring& err);
    // As finish, but never over anything: the file takes the target's name or the first free
    // name after it (first_free_name, numbered from first); `placed` says which.
    bool finish_at_free_name(std::wstring& placed, std::wstring& err, int first = kFirstFreeNumber);
    // A finished file whose move fails is left where it is, for the user, and its note goes
    // (the message then says where it is).
    void keep_on_failure() { keep_on_failure_ = true; }
    // Removes the temporary file; the target stays as it was.
    void abandon();

private:
    bool settle_failure(std::wstring& err, const std::wstring& cause);
    std::wstring target_;
    std::wstring temp_;
    FileHandle file_;
    std::unique_ptr<TempFileNote> note_;
    std::unique_ptr<DiskStamp> as_read_;
    bool keep_on_failure_ = false;
};

// The bytes put in place at path through a Placement. False with err naming path.
bool place_bytes(const std::wstring& path, const uint8_t* data, size_t length, std::wstring& err,
                 const DiskStamp* as_read = nullptr);

// As place_bytes, for the writers that report by the system's error code: on failure
// GetLastError() holds the cause (ERROR_ACCESS_DENIED for a read-only file).
bool write_file_replacing(const std::wstring& path, const uint8_t* data, size_t length);

inline bool write_file_replacing(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    return write_file_replacing(path, bytes.data(), bytes.size());
}

// The move every placement ends with: over whatever holds the name (replace) or only where
// nothing does, written through to the disk, and tried again a few times, a short while
// apart, while another program's hold on either file blocks it. GetLastError() on failure.
bool move_into_place(const std::wstring& from, const std::wstring& to, bool replace = true);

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
