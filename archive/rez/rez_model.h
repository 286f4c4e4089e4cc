// The in-memory model of one archive: the REZ tree (also used to show ZIP and 7z
// listings), its header texts, comment and resource-id bookkeeping, and every operation
// that reads, edits, saves or extracts it. Entry names are UTF-8, disk paths UTF-16.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/codecs/crypto.h"
#include "archive/data_spans.h"
#include "archive/place/disk_stamp.h"
#include "archive/extract/extract_names.h"
#include "archive/place/replace_file.h"
#include "archive/util.h"

namespace rez {

struct PackPlan;  // archive/pack/packer.h

// ---- records ------------------------------------------------------------------

// Where an entry's bytes are when the model shows a ZIP or 7z archive.
struct ArchiveMember {
    std::wstring archive_path;  // the ZIP or 7z file
    std::string member_name;    // exactly as the listing gave it; matched byte for byte
    bool is_zip = false;        // false: 7z
    // Where the listing had it, so that a rewrite can copy it as stored: its index in the
    // archive's listing (folders included) and its path in the browsing model when it was
    // built ('/' separated). A model path that differs at save time means renamed or moved.
    size_t listing_index = static_cast<size_t>(-1);
    std::string shown_path{};
    // The archive as it was when the listing was read (see archive/place/disk_stamp.h); every read
    // of the member checks the file against it first. None for a member of no listing.
    std::shared_ptr<const DiskStamp> as_read{};
};

// Which kind of entry a lookup by name wants: an archive may hold a file and a folder of
// one name side by side, and a path's parts before the last are always folders.
enum class EntryKind { any, file, folder };

struct Entry;
// True when e is of the kind (any kind for EntryKind::any).
bool entry_is_kind(const Entry& e, EntryKind kind);

// One node of the archive tree; children are held by value, in archive order.
struct Entry {
    bool is_dir = false;
    std::string name;  // a file's stem (without its type text)
    bool encrypted = false;  // ZIP/7z member stored encrypted
    uint32_t id = 0;         // resource id of a file; 0 for directories
    // File data length, or directory block length. A REZ record holds 32 bits; a ZIP or 7z
    // member may hold more, and is shown, tested and extracted with its whole size.
    uint64_t size = 0;
    uint64_t pos = 0;        // offset of the data or block in the archive file; 0 = none yet
    uint32_t time = 0;       // record time value, written back unchanged
    std::string ext;         // type text of a file (e.g. DTX)
    std::optional<std::vector<uint8_t>> reserved;  // 32-byte reserved block of a file record
    std::vector<Entry> children;
    bool loaded = true;  // directories read from a parent block start false
    std::optional<std::wstring> source_path;  // disk file the next save stores
    std::optional<ArchiveMember> member;      // ZIP/7z member holding the bytes
    std::string member_dir;                   // a ZIP/7z directory's path inside its archive
    std::vector<ArchiveMember> dir_members;   // the ZIP/7z folder members this folder shows
    std::wstring modified_text;               // disk file times, "YYYY-MM-DD hh:mm:ss"
    std::wstring created_text;
    bool hidden = false;  // left out of searches

    // File name as shown and extracted: name + "." + lower-cased ext (name alone without ext).
    std::string name_with_ext() const;
    // First child of the kind one path component names (see ChildrenNamed), or null.
    const Entry* find_child(const std::string& component, EntryKind kind = EntryKind::any) const;
    Entry* find_child(const std::string& component, EntryKind kind = EntryKind::any);
    // A full copy of an entry and all its descendants, every field included.
    static Entry deep_copy(const Entry& source);
};

struct Stats {
    uint64_t dirs = 0;
    uint64_t files = 0;
    uint64_t bytes = 0;
};

struct ExtractControl;
class ExtractRecord;
struct ExtractMember;
class ExtractRun;
class MemberStream;
// Chooses the members an extraction takes and where below the target: false leaves the
// member out; member.relative may be set (a folder prefix stripped).
using ExtractPick = std::function<bool(ExtractMember& member)>;

// Percentage 0-100 and a text; false asks the running operation to stop ("操作已取消").
using ProgressFn = std::function<bool(int percent, const std::wstring& text)>;
using LogFn = std::function<void(int percent, const std::wstring& text)>;
// Bytes done and in all, for a rate and a time left that follow a large file as it is copied.
using BytesFn = std::function<void(uint64_t done, uint64_t total)>;
// Called with each disk file before a folder import adds it; false stops the import.
using FileFn = std::function<bool(const std::wstring& path)>;

// Set by the application from its settings: upper-case the names of REZ entries it adds.
// The settings dialog changes it on the UI thread while job threads read it, so it is atomic:
// a job started after a save sees the saved value.
extern std::atomic<bool> uppercase_rez_names;

// ---- names and paths ------------------------------------------------------------

// Splits at the last "." unless it is the first or last character.
bool split_name_ext(const std::string& name, std::string& stem, std::string& type_text);
// The entry test behind find_child, given the component's stem and type text.
bool entry_matches_component(const Entry& entry, const std::string& component, const std::string& stem,
                             const std::string& type_text);
// The children of one kind that a path component names in a folder. The name a row of the
// list shows (name_with_ext, byte for byte) names those entries alone: an archive may hold
// "a.txt" beside "A.TXT", and a click on one must not reach the other. A component that no
// child shows exactly (a name the user typed) names every child that entry_matches_component
// takes, and "." a nameless one. Every lookup and every edit by path counts children through
// this one rule.
class ChildrenNamed {
public:
    ChildrenNamed() = default;
    ChildrenNamed(const Entry& dir, const std::string& component, EntryKind kind);
    bool takes(const Entry& child) const;
    // Index in dir.children of the n-th (from 0) child taken; npos when there are fewer.
    size_t nth_index(const Entry& dir, size_t n) const;

private:
    std::string component_, stem_, type_text_;
    EntryKind kind_ = EntryKind::any;
    bool exact_ = false;
};
// For remove_entries: every child the path names, not only the n-th.
constexpr size_t kEveryNamed = static_cast<size_t>(-1);
// Case-insensitive (ASCII) order of two wide names compared as UTF-8.
bool name_less_ci(const std::wstring& a, const std::wstring& b);
// The name upper-cased in ASCII when uppercase_rez_names is on.
std::string apply_rez_name_case(const std::string& name);
// Last component of a wide path, as UTF-8.
std::string file_name_utf8(const std::wstring& path);
// Creates a folder with its missing parents; true when it is a folder afterwards.
bool create_directories(const std::wstring& path);

// ---- format pieces -----------------------------------------------------------------

constexpr size_t kRezHeaderSize = 168;
constexpr uint32_t kFirstFreeId = 10000000;
constexpr char kCommentMarker[] = "REZ_COMMENT_SECTION";  // 19 bytes, no terminator stored
constexpr size_t kCommentMarkerSize = 19;
// The 8-byte key the archive comments (REZ and 7z) are XOR-ed with.
extern const uint8_t kCommentKey[8];
// Longest comment (UTF-8 bytes) the reader finds again; the writer refuses longer ones.
constexpr size_t kMaxCommentBytes = 4u << 20;
// What a REZ cannot hold, told by the save and by the packer before either writes a byte.
constexpr const wchar_t* kRezItemTooBigText =
    L"单个资源文件超过 4 GiB，当前 REZ 格式的 size 字段仅支持 32 位，无法保存";
constexpr const wchar_t* kRezDataTooFarText =
    L"REZ 档案数据区偏移超过 4 GiB，当前 REZ 格式仅支持 32 位偏移，无法保存 64 位超大档案";
constexpr const wchar_t* kRezArchiveTooLongText =
    L"REZ 档案总长度超过 4 GiB，当前 REZ 格式仅支持 32 位偏移/大小，无法保存 64 位超大档案";
// Deepest directory nesting read from an archive.
constexpr size_t kMaxDirectoryDepth = kMaxTreeDepth;

// What a REZ can hold, counted from the sizes alone before a byte is written: each file's
// size and the archive's 32-bit offsets, from the header over the data to the end of the
// directory. Every sum is overflow-checked.
class RezLimits {
public:
    // False with the cause, naming the file, when one file is larger than a REZ holds.
    bool add_file(uint64_t size, const std::wstring& name, std::wstring& err);
    // Data held already, whose files were checked when they came in.
    void add_held(uint64_t bytes);
    // False with the cause when the data, or the data with a directory of directory_bytes,
    // reaches past what the offsets hold.
    bool fits(uint64_t directory_bytes, std::wstring& err) const;
    // The bytes of the files added and held.
    uint64_t data_bytes() const { return data_end_ - kRezHeaderSize; }

private:
    uint64_t data_end_ = kRezHeaderSize;
};

// The 1013-byte key table that scrambles directory blocks (also used by the decoders).
const std::vector<uint8_t>& rez_crypto_table();
// Unscrambles in place; byte i uses table index (base + i) mod 1013.
void rez_crypto_decode(std::vector<uint8_t>& data, size_t base);
void rez_crypto_decode(uint8_t* data, size_t length, uint64_t base);
// The inverse of rez_crypto_decode.
void rez_crypto_encode(uint8_t* data, size_t length, uint64_t base);

// Type text stored reversed in the low bytes of a u32 (DTX <-> bytes X T D 0).
std::string type_text_from_u32(uint32_t value);
uint32_t type_text_to_u32(const std::string& text);

// Parses a directory block from byte `pos` (in/out), appending one child per record.
// The block is unscrambled in place first in the game layout. A non-empty `err`
// afterwards means the block is damaged (children parsed before that stay).
void parse_directory_block(std::vector<uint8_t>& block, size_t& pos, Entry& parent, bool engine_layout,
                           uint64_t base, std::wstring& err);

// How a REZ's directory blocks are laid out: the game's scrambled layout, or the plain one the
// game reads from its engine.rez. It belongs to the name the user gave the archive and is
// decided from that name once, on every road that writes the archive or reads a copy of it,
// never from a temporary name the bytes pass through.
enum class RezLayout { game, engine };
// The layout of an archive named path: engine for the file name engine.rez (ASCII case
// ignored), game for every other.
RezLayout rez_layout_for_name(const std::wstring& path);
const char* rez_layout_text(RezLayout layout);  // "engine" or "game"

class RezFile;
// Reads the comment section at the end of an open archive file, and where the section starts
// (for the reader's block bounds).
bool find_comment_section(FileHandle& file, uint64_t file_length, std::wstring& comment, uint64_t& section_start);

// Every file below dir, depth-first in child order, with its archive path.
void collect_save_items(const Entry& dir, const std::string& dir_path, std::vector<std::string>& out);
void collect_save_items(Entry& dir, const std::string& dir_path, std::vector<std::pair<std::string, Entry*>>& out);

// Length of a directory's block as the writer lays it out.
uint64_t directory_block_length(const Entry& dir, bool engine_layout = false);
// Length of one record in such a block: a folder's or a file's, with a name of name_bytes.
uint64_t directory_record_length(bool folder, size_t name_bytes, bool engine_layout = false);

// ---- the archive ----------------------------------------------------------------

class RezFile {
public:
    std::wstring path;
    std::string user_title = "LithTech Resource File";
    std::string signature_text = "RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.";
    std::wstring comment;
    Entry root = make_root();
    bool engine_layout = false;
    uint32_t next_id = kFirstFreeId;
    std::set<uint32_t> used_ids;
    // File offset of the root directory block (0 for a model not read from a file);
    // lets the loaders refuse blocks that point back at the root.
    uint64_t root_block_pos = 0;
    // Directory records parsed so far, and where the directory blocks read so far lie
    // (start -> end) with their bytes in all. Each block is read and parsed once: a block
    // that two folder records name, or that overlaps another, is damage, so the records an
    // archive can yield are bounded by its directory bytes.
    uint64_t records_loaded = 0;
    SpanSet blocks_read;
    uint64_t directory_bytes = 0;
    // Where the data of every file record read so far lies: two records naming the same
    // bytes are refused as damage when the second one's block is read.
    SpanSet data_read;
    // The kept entries the last save copied whose bytes disagree with the digest their record
    // notes (archive paths). The save keeps that digest, so that the damage is still found
    // when they are extracted, rather than noting one that blesses the damaged bytes.
    std::vector<std::string> kept_damaged;
    // Files whose add refreshed an entry of the same name and type instead of making a new
    // one, counted over the model's life, so that a caller can say how many it replaced.
    size_t entries_replaced = 0;
    // The file as this model read it (or last wrote it); none for a model not read from a
    // file. Every read through the model and every save checks the file against it first.
    std::optional<DiskStamp> read_from;
    // A ZIP or 7z as read: a member of it, or its file list, needs a password to be read.
    bool members_locked = false;

    RezFile() = default;
    explicit RezFile(const std::wstring& path);

    // ---- model (lookups, ids, statistics)
    // The entry of the kind at path; every part before the last names a folder.
    Entry* find_entry(const std::string& path, EntryKind kind = EntryKind::any);
    const Entry* find_entry(const std::string& path, EntryKind kind = EntryKind::any) const {
        return find_entry_const(path, kind);
    }
    const Entry* find_entry_const(const std::string& path, EntryKind kind = EntryKind::any) const;
    uint32_t next_free_id();
    void build_used_ids();
    Stats stats() const;
    // True when path still holds the file the model was read from (or the model was read
    // from none); else false with kChangedOutsideText in err.
    bool unchanged_on_disk(std::wstring& err) const;
    // After this program itself rewrote path: the model describes the file as it is now.
    void note_written();

    // ---- reading
    // The layout from path's own name.
    static bool open(const std::wstring& path, RezFile& out, std::wstring& err);
    // A copy of an archive (a temporary file) in the layout of the archive it copies.
    static bool open(const std::wstring& path, RezLayout layout, RezFile& out, std::wstring& err);
    bool load_directory_block(FileHandle& file, Entry* dir, std::wstring& err);
    bool load_directory(const std::string& path, std::wstring& err);
    bool load_all_directories(std::wstring& err, ProgressFn progress = {});
    bool read_entry_data(const Entry& e, std::vector<uint8_t>& out, std::wstring& err) const;
    // The entry's first min(size, limit) bytes. Stored entries and files not saved yet are
    // read only that far; a ZIP or 7z member is decoded whole and cut.
    bool read_entry_head(const Entry& e, size_t limit, std::vector<uint8_t>& out, std::wstring& err) const;

    // ---- editing (in memory; the next save stores the content)
    bool create_directory(const std::string& path, std::string& out_path);
    bool add_file(const std::string& dir_path, const std::wstring& disk_file, std::string& out_entry_path);
    // The same under the name given (UTF-8), not the disk file's own.
    bool add_file(const std::string& dir_path, const std::wstring& disk_file, const std::string& name,
                  std::string& out_entry_path);
    // A file entry for disk_file named file_name (split into name and type text, in the name
    // case of the settings) with a free id, not yet placed in any folder: the packer names
    // entries itself and adds them to a new model.
    Entry new_file_entry(const std::wstring& disk_file, const std::string& file_name);
    bool add_directory_tree(const std::string& dir_path, const std::wstring& disk_folder, std::string& out_dir_path,
                            std::wstring* err = nullptr, FileFn on_file = {});
    // The same under the name given (UTF-8), not the disk folder's own.
    bool add_directory_tree(const std::string& dir_path, const std::wstring& disk_folder, const std::string& name,
                            std::string& out_dir_path, std::wstring* err = nullptr, FileFn on_file = {});
    // The same from the walk plan_addition made of one folder or file (into dir_path, depth
    // counted from there), under name when one is given: a road that walked it once, off the
    // interface thread, adds what that walk found, with the sizes and times it found (no file
    // system call per file). out_dir_path: the path of the folder (the file) as stored.
    bool add_walked_tree(const std::string& dir_path, PackPlan plan, const std::string& name, std::string& out_dir_path,
                         std::wstring* err = nullptr, FileFn on_file = {});
    // The names disk files and folders take when added side by side into the folder at
    // folder_path (see name_sources): the first of a name keeps it, a later twin is numbered
    // past every name the folder holds already.
    PackPlan name_additions(const std::string& folder_path, const std::vector<std::wstring>& sources) const;
    // The edits of an entry by path act on the entries of the kind at path only: a file and a
    // folder of one name may lie side by side. Of the children the last component names (see
    // ChildrenNamed) they take the nth (from 0), as a selected row counts its twins; remove
    // takes them all when nth is kEveryNamed.
    bool remove_entries(const std::string& path, EntryKind kind = EntryKind::any, size_t nth = kEveryNamed);
    // Whether a folder name can be made in the folder at folder_path: a folder of that name
    // (ASCII case aside) is reused; any other sibling Windows takes the name for, file or
    // folder, refuses it, with the reason in *why.
    bool folder_name_free(const std::string& folder_path, const std::string& name, std::wstring* why = nullptr) const;
    // Refuses (with the reason in *why) a name Windows cannot hold or takes for a sibling's,
    // file or folder alike.
    bool rename_entry(const std::string& path, const std::string& new_name, std::wstring* why = nullptr,
                      EntryKind kind = EntryKind::any, size_t nth = 0);
    bool replace_entry(const std::string& path, const std::wstring& disk_file);
    bool move_entries(const std::string& path, const std::string& target_dir, EntryKind kind = EntryKind::any,
                      size_t nth = 0);
    bool copy_entries(const std::string& path, const std::string& target_dir, EntryKind kind = EntryKind::any,
                      size_t nth = 0);

    // ---- saving
    // bytes, when given, hears the entries' data copied so far before each progress step of it.
    // Over the file the model was read from only while it is still that file (read_from);
    // any other path is replaced whatever it holds.
    bool save(const std::wstring& path, std::wstring& err, ProgressFn progress = {}, BytesFn bytes = {});
    // The same, put in place as rule says (at a free name: the model's path is then the name
    // taken). The layout follows the name the archive is for (PlaceRule::name_for).
    bool save(const std::wstring& path, const PlaceRule& rule, std::wstring& err, ProgressFn progress = {},
              BytesFn bytes = {});

    // ---- extraction
    // note, when given, says which files were numbered beside a twin (empty when none was).
    bool extract_to_directory(const std::wstring& dir, std::wstring& err, ProgressFn progress = {},
                              std::wstring* note = nullptr);
    // The entry at entry_path ("" for the whole archive) and everything below it, through one
    // extraction run below target (see archive/extract/extract_run.h): the members pick takes (every
    // one when empty; a member's relative path starts below entry_path). The record tells what
    // became of each; false when the run did not do all it was asked.
    bool extract(const std::string& entry_path, const std::wstring& target, const ExtractControl& control,
                 ExtractRecord& record, const ExtractPick& pick = {});
    // Entries chosen elsewhere (rows of a list, hits of a search) as the members of one run:
    // members[i].index names the entry in entries. The same write loop as extract(). A road
    // whose control must run on the caller's thread (it pumps a window's messages) passes
    // behind = false, and every member is written on that thread.
    bool extract_listed(std::vector<ExtractMember> members, const std::vector<const Entry*>& entries,
                        const std::wstring& target, const ExtractControl& control, ExtractRecord& record,
                        bool behind = true);

    // Writes entry as member i of a run the caller drives, on the caller's thread: read whole
    // when small, in pieces as it is written when large. False when the run is to end. A
    // caller writing many entries passes one MemberStream for all of them, so their archive
    // is opened (and a ZIP/7z listed) once.
    bool write_entry(ExtractRun& run, size_t i, const Entry& entry, MemberStream* members = nullptr) const;

private:
    bool write_members(FileHandle& file, ExtractRun& run, const std::vector<const Entry*>& entries, bool behind);
    bool put_entry(FileHandle& file, ExtractRun& run, size_t i, const Entry& entry, bool behind,
                   std::vector<uint8_t>& buffer, MemberStream& members) const;
    static Entry make_root() {
        Entry e;
        e.is_dir = true;
        return e;
    }
};

// The MD5 a file entry's record notes for its bytes: a save writes it as 32 hex digits into
// the record's reserved block. Taken alongside the bytes as a road reads or writes them, so
// the check costs no second read. A record noting none agrees with any bytes.
class RecordDigest {
public:
    explicit RecordDigest(const Entry& e);
    bool noted() const { return !noted_.empty(); }
    void update(const uint8_t* data, size_t length) {
        if (!noted_.empty()) md5_.update(data, length);
    }
    // Whether the bytes given so far are the ones the record notes.
    bool matches();
    // Whether bytes of this upper-case MD5 hex digest are the ones the record notes.
    bool agrees_with(const std::string& digest) const { return noted_.empty() || noted_ == digest; }

private:
    std::string noted_;  // upper-case; empty when the record notes none
    Md5 md5_;
};

// From what size an extracted file's digest is taken on a second thread beside its copying;
// tests move it to reach either road with a small file. 0 gives back the default.
void set_digest_beside_from_for_tests(uint64_t bytes);

// Whether data read for a file entry agrees with the MD5 its record notes.
bool data_matches_record(const Entry& e, const std::vector<uint8_t>& data);
// Why an entry's bytes were refused: they disagree with their record's digest.
extern const wchar_t kDigestDiffers[];
// The same, naming the entry (its path in the archive).
std::wstring digest_failure(const std::string& entry_path);

}  // namespace rez
