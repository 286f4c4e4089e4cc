// What an open archive was read from, whatever its format: its size, last write time, the
// bytes its read began with (a REZ header, a 7z start header with the CRC of its header) and,
// for a ZIP, the CRC of its central directory and end record. Every read of the archive's
// members and every write over it compares the file with this first, so that an archive
// another program has since replaced or changed is never written from, or read through, the
// tree or listing read before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/util.h"

namespace rez {

// The refusal of every road that finds the open archive changed on disk.
extern const wchar_t kChangedOutsideText[];
// The same for an archive no longer there: deleted, or moved away, since it was read.
extern const wchar_t kMissingOutsideText[];
// A file that is there but cannot be read to be checked (another program holds it).
extern const wchar_t kUncheckableText[];

struct DiskStamp {
    uint64_t size = 0;
    uint64_t write_time = 0;    // FILETIME ticks
    std::vector<uint8_t> head;  // the first bytes of the file (a REZ's header)
    // A ZIP's central directory and end record (the listing is read from them): where they
    // start and their CRC. Both 0 for a file without one.
    uint64_t directory_at = 0;
    uint32_t directory_crc = 0;
    bool operator==(const DiskStamp&) const = default;
};

// Bytes of the file's start a stamp keeps: a REZ header's worth.
constexpr size_t kStampHeadBytes = 168;

// The stamp of an open file, or of the file at path. False when it cannot be had.
bool take_disk_stamp(FileHandle& file, DiskStamp& out);
bool take_disk_stamp(const std::wstring& path, DiskStamp& out);

// True when the file at path (or the open file) is the one the stamp was taken of; else
// false with kChangedOutsideText in err, kMissingOutsideText when nothing is at path any
// more, or kUncheckableText for a file that is there but cannot be opened or stamped: what
// cannot be checked is never taken as unchanged.
bool still_as_stamped(const std::wstring& path, const DiskStamp& stamp, std::wstring& err);
bool still_as_stamped(FileHandle& file, const DiskStamp& stamp, std::wstring& err);
// The same without the ZIP directory's CRC (size, time and head only), for a reader that
// checked the whole stamp when it took the archive's bytes and asks again before each member.
bool still_as_stamped_quick(const std::wstring& path, const DiskStamp& stamp, std::wstring& err);
// The same by the size and the last write time alone, read from the folder without opening
// the file: under Wine an open and close costs milliseconds, a look at the folder some
// microseconds. For a reader that asks before each of many small members, and asks
// still_as_stamped_quick as well every so often (a change that keeps both size and time).
// Attributes that cannot be read count as a change (kUncheckableText), as above.
bool still_as_stamped_by_attributes(const std::wstring& path, const DiskStamp& stamp, std::wstring& err);

// The looks at an archive held open across a run of many member reads, before each member
// that takes bytes from it: its size and time every time, its head (a change that kept both)
// a few times a second. Opening the file for each of many small members would cost far more
// than the members themselves.
class HeldArchiveLooks {
public:
    // The whole stamp was checked just now (when the archive was opened).
    void checked_whole();
    // still_as_stamped_by_attributes, and still_as_stamped_quick when the last look at the
    // head is a while ago.
    bool still(const std::wstring& path, const DiskStamp& stamp, std::wstring& err);

private:
    uint64_t head_checked_at_ = 0;
};

// A name as the user chose it (a save dialog's answer, a yes to the overwrite question, a
// path on the command line): the file found there at that moment, or nothing. A finished
// file put at the name replaces only that file, or takes the name only while nothing holds it.
struct NameStamp {
    bool taken = false;
    DiskStamp file;  // when taken
};

// Stamps the name as it is now. Something there that cannot be stamped (a file another
// program holds, a folder) is stamped so that it never matches: nothing is ever put over it.
NameStamp stamp_name(const std::wstring& path);

}  // namespace rez
