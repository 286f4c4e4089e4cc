// Reading one member of a ZIP or 7z archive by its listed name, and unpacking a whole REZ,
// ZIP or 7z archive into a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract_run.h"
#include "archive/rez/rez_model.h"

namespace rez {

// True when the member's archive is still the one it was listed from (or it carries no
// stamp); else false with kChangedOutsideText in err. Every member reader asks it first.
bool member_archive_unchanged(const ArchiveMember& member, std::wstring& err);

// The decoded bytes of the member whose listed name equals member.member_name byte for byte.
bool extract_archive_entry(const ArchiveMember& member, std::vector<uint8_t>& out, std::wstring& err);

// Members of one ZIP or 7z archive read in turn, each handed to a sink piece by piece as it
// is decoded, through the same decoding that extraction writes large members with: a large
// member never lies in memory whole, and whoever takes the pieces can stop between them. The
// archive is read and listed once for all its members, and a 7z folder stays open for the
// members after it, so a solid folder is decoded once when its members are read in order.
// The entries of a REZ archive read in turn share its open file the same way.
class MemberStream {
public:
    MemberStream();
    ~MemberStream();
    MemberStream(const MemberStream&) = delete;
    MemberStream& operator=(const MemberStream&) = delete;

    // The member's bytes to sink in order, their CRC checked as they go by (so a failure can
    // come after the sink took pieces). False with err when they cannot be had whole; false
    // with err untouched when sink said stop.
    bool read(const ArchiveMember& member, const ExtractSink& sink, std::wstring& err);
    // True, with why, when the member's method or encryption is one this reader lacks, so
    // that it can never be read; false too when the archive cannot be read (read says why).
    bool lacks_method(const ArchiveMember& member, std::wstring& why);
    // The file of the REZ archive model reads its entries from, opened once for all of them:
    // its whole stamp is checked when it is opened, and before each later entry that takes
    // bytes from it (reads) it is looked at as a member's archive is. length: the file's size
    // when it was opened. nullptr with err when it cannot be opened or has changed.
    FileHandle* rez_file(const RezFile& model, bool reads, uint64_t& length, std::wstring& err);

private:
    struct Archive;
    struct RezHeld;
    bool open(const ArchiveMember& member, std::wstring& err);
    std::unique_ptr<Archive> open_;
    std::unique_ptr<RezHeld> rez_;
};

// Extracts the archive at source (chosen by its extension: rez, zip or 7z) below target
// through one run (see archive/extract/extract_run.h): the members pick takes (every one when empty),
// in listing order. The record tells what became of each member, and why; false when the run
// did not do all it was asked (a failure, a member skipped, a stop). With as_read, an archive
// that is no longer the file stamped is refused before anything is written.
bool extract_archive(const std::wstring& source, const std::wstring& target, const ExtractControl& control,
                     ExtractRecord& record, const ExtractPick& pick = {}, const DiskStamp* as_read = nullptr);

// Unpacks the whole archive (chosen by its extension: rez, zip or 7z) below target, which is
// created with its parents. progress(0, "") is asked before each file (false cancels); log
// gets the percentage of files done and each relative name. Entry paths are sanitised
// component by component; one that would still leave the target is skipped (and logged),
// the rest are written, and the result is then false with the count of skipped entries.
// Either callback may be empty. Members whose names Windows takes for one are all written,
// the later ones under numbered names; note, when given, then says so (else it is empty). A
// member whose folder a file holds is skipped and named in the same way as a refused one.
bool extract_archive_to_dir(const std::wstring& source, const std::wstring& target, std::wstring& err,
                            ProgressFn progress, LogFn log, std::wstring* note = nullptr);

}  // namespace rez
