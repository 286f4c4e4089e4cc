// Whole-file writes that must survive a failed, stopped or killed write: rewrites of
// archives and the files extraction writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/place/disk_stamp.h"
#include "archive/extract/extract_names.h"
#include "archive/util.h"

namespace rez {

class TempFileNote;

// What a finished file may take the place of. Every placement is told it, by name, and none
// has a default or a form that means "whatever holds the name": a road that replaces a file
// says which file that was (as it read it, or as the user found it when choosing the name),
// so that another program's file put there since is never written over.
class PlaceRule {
public:
    // Only over the file as the road read it (its size, last write time and head); a target
    // that is no longer that file is refused. One gone since is not replaced by anything:
    // the name is taken only while nothing holds it.
    static PlaceRule over(const DiskStamp& read);
    // The name as the user found it when choosing it: over that file, or, when nothing was
    // there, only while nothing is. Anything else found there at the end is refused.
    static PlaceRule as_found(const NameStamp& found);
    // Over whatever holds the name: only for the program's own files (its settings, written
    // from a read of them just before; its temporary and work files), never a user's.
    static PlaceRule own_file();
    // Never over anything: the target's name, or the first free one after it
    // (first_free_name, numbered from first), free at the moment the file is placed; placed
    // then tells which. fits, when given, leaves out names the finished file cannot take (they
    // count as taken).
    static PlaceRule at_free_name(std::wstring& placed, std::function<bool(const std::wstring&)> fits = {},
                                  int first = kFirstFreeNumber);
    // The same rule for a finished file that is the only copy of the user's work (unsaved
    // edits, whatever the format): when it cannot take its place it is put under the first
    // free name beside the target ("big (2).zip"), which the message names
    // (Placement::kept_as). Without it a refused file is removed and the message says nothing
    // was written: its sources are still on disk.
    PlaceRule keeping_work() const;

    bool free_name() const { return kind_ == Kind::free_name; }
    bool own() const { return kind_ == Kind::own; }
    // The rule of a name the user chose (as_found): a refusal says the name is taken.
    bool chosen() const { return chosen_; }
    bool keeps_work() const { return keeps_work_; }
    int first_number() const { return first_; }
    // The file the placement may replace (none: it may take the name only while it is free,
    // unless own()).
    const std::optional<DiskStamp>& expected() const { return expected_; }
    // Whether a free name may be taken by this file.
    bool fits(const std::wstring& name) const { return !fits_ || fits_(name); }
    // The name a file written for target is for: target itself, or under at_free_name the
    // first name free (and fitting) now. Messages name it, and a writer whose content
    // depends on the name decides by it.
    std::wstring name_for(const std::wstring& target) const;
    // The same rule, its free names also held to fits.
    PlaceRule also_fitting(std::function<bool(const std::wstring&)> fits) const;
    // Tells the caller of at_free_name where the file went.
    void tell_placed(const std::wstring& name) const {
        if (placed_) *placed_ = name;
    }

private:
    enum class Kind { stamped, own, free_name };
    PlaceRule() = default;
    Kind kind_ = Kind::stamped;
    std::optional<DiskStamp> expected_;
    bool chosen_ = false;
    bool keeps_work_ = false;
    int first_ = kFirstFreeNumber;
    std::wstring* placed_ = nullptr;
    std::function<bool(const std::wstring&)> fits_;
};

// The refusal of a placement that finds its target's name held by a file it may not replace
// (created, or put there in place of the one the user agreed to replace, while the job ran).
extern const wchar_t kNameTakenText[];

// The one way a finished file takes its place. It is written beside its target under the
// noted temporary name (temp_name_beside), and only when whole is it moved over the target in
// one step, so a failed, stopped or killed write leaves the target exactly as it was. A
// read-only target is refused; a target the road read first is checked, just before the move,
// to be the file it read (or a free name is taken, replacing nothing); a move that meets
// another program's hold is tried again for a short while. Every failure names the user's
// file, never the temporary one.
class Placement {
public:
    Placement(std::wstring target, PlaceRule rule);
    ~Placement();  // an unfinished temporary file is removed (unless kept)
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // The temporary name is noted and free; a read-only target is refused. For writers that
    // create the file themselves, by its name (temp()).
    bool begin(std::wstring& err);
    // begin, and the temporary file created empty and open (file()).
    bool create(std::wstring& err, unsigned long access = 0x40000000 /* GENERIC_WRITE */,
                unsigned long share = 1 /* FILE_SHARE_READ */);
    // The name the file is written for (PlaceRule::name_for): messages name it.
    const std::wstring& target() const { return name_; }
    // Where the finished file went: the target, or the free name it took.
    const std::wstring& placed() const { return placed_; }
    const std::wstring& temp() const { return temp_; }
    FileHandle& file() { return file_; }

    // Flushes the file to the disk, closes it and puts it in place as the rule says
    // (placed() tells where). False with err (the target as it was; the temporary file
    // removed, and the message saying nothing was written, unless the rule keeps the work).
    bool finish(std::wstring& err);
    // Where a finished file that could not take its place was kept (PlaceRule::keeping_work).
    const std::wstring& kept_as() const { return kept_as_; }
    // Removes the temporary file; the target stays as it was.
    void abandon();

private:
    // refused: the rule turned the file away (not a failed move); the message then says
    // nothing was written, unless the file is kept.
    bool settle_failure(std::wstring& err, const std::wstring& cause, bool refused = false);
    bool flush_to_disk();
    bool finish_at_free_name(std::wstring& err);
    std::wstring target_;
    PlaceRule rule_;
    std::wstring name_;
    std::wstring temp_;
    std::wstring placed_;
    std::wstring kept_as_;
    FileHandle file_;
    std::unique_ptr<TempFileNote> note_;
};

// The bytes put in place at path through a Placement. False with err naming path.
bool place_bytes(const std::wstring& path, const PlaceRule& rule, const uint8_t* data, size_t length,
                 std::wstring& err);

// Every write that is about to put new bytes where one of the user's files is (a placement
// before it looks at its target, a patch in place before it opens the file) says so here.
// Tests act there as another program would while a job runs (set_before_placing_for_tests).
void about_to_place(const std::wstring& target);
// Tests only: what about_to_place calls, on the writing thread. Empty: nothing is called.
void set_before_placing_for_tests(std::function<void(const std::wstring& target)> hook);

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

// What an extracted file may do to a file that holds its name when it is written.
enum class ExistingFile {
    // The name was found held and the road's rule is to replace what holds it.
    replace,
    // The name was found free: a file that takes it meanwhile (another program's) is kept,
    // and the extracted file is refused that name (ERROR_FILE_EXISTS).
    keep,
};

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
    // With ExistingFile::keep a file at path fails the open (ERROR_FILE_EXISTS) when the file
    // is to be written under its name; a larger one, written beside, learns it at finish.
    bool open(const std::wstring& path, uint64_t size, ExistingFile existing);
    bool write(const uint8_t* data, size_t length);
    // The file takes its name. False when it cannot (the old file there stays as it was).
    // With ExistingFile::keep and a name taken meanwhile (ERROR_FILE_EXISTS), the whole file
    // is kept beside it for finish_under.
    bool finish();
    // After a finish refused for a taken name: the whole file takes path instead, when
    // nothing holds it (else ERROR_FILE_EXISTS again, the file still kept).
    bool finish_under(const std::wstring& path);
    // Takes back what was written; a file the name held before stays as it was.
    void abandon();
    // Whether finish puts the file in the place of one of the user's that held the name.
    bool replaces() const { return replaces_; }

private:
    bool settle();

    std::wstring path_;
    std::wstring written_;  // path_, or the temporary file beside it
    FileHandle file_;
    std::unique_ptr<TempFileNote> note_;
    ExistingFile existing_ = ExistingFile::keep;
    bool replaces_ = false;
};

// Whether a failure's error says that a file or folder holds the name.
bool name_taken_error(unsigned long error);

}  // namespace rez
