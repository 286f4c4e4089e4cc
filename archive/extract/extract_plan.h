// Every extraction, whatever archive it reads and whichever window asked for it, decides the
// final path of each member here, up front, with every member of the run in view:
// - names made safe ('..' refused; characters Windows forbids and device names replaced, and
//   the member then says why it was renamed);
// - members whose names Windows takes for one (case, trailing dots and spaces, identical,
//   empty) are all kept: the first keeps the name, each later one gets "stem (n).ext", a
//   number free in this run and on disk (a user's own "x (2).txt" is never replaced);
// - a member file meeting a folder of the same run (in either order) leaves the folder its
//   name and is written under a numbered name;
// - a folder whose name a user's file holds is not made: the members below are skipped and
//   named;
// - a path Windows cannot create (a name over 255 UTF-16 units, a full path over 32767, or
//   deeper than the program's one folder limit) is refused at once, and the run fails naming it.
// A member whose own final name holds a user's file is left to the road's own rule for
// existing files (ask, replace, refuse a read-only one): it is not numbered. A name found
// free stays free for the member only: one that another program takes before the member is
// written is numbered then, as a twin is, and the member says why.
//
// What became of each member is kept in one record keyed by the member's full path in the
// archive; every road builds its log lines, counters and texts from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/extract/extract_names.h"

namespace rez {

// One member an extraction is asked to write.
struct ExtractMember {
    std::string name;      // the member's full path in the archive (UTF-8, as listed); the record's key
    std::string relative;  // the path below the target, the road's folder prefix stripped; empty: name
    bool folder = false;
    uint64_t size = 0;     // bytes to write, as the archive lists them
    size_t index = 0;      // the road's own (its reader's listing)
};

enum class PlanStep {
    write,   // a file at path
    folder,  // a folder at path (made with the run's folders)
    skip,    // nothing written; why says why
};

// The decision for one member (same order as the members planned).
struct PlannedMember {
    PlanStep step = PlanStep::skip;
    std::wstring path;     // full final path; empty for a name refused as unsafe
    std::wstring renamed;  // why written under another name than its own; empty when not
    std::wstring why;      // for skip: why
    bool unsafe = false;   // skipped because its name would leave the target
    // Skipped because Windows cannot create its path (see the limits below): the run fails
    // with why, which names the member.
    bool refused = false;
    size_t blocked = SIZE_MAX;  // for a member below a blocked folder: index into ExtractPlan::blocked
    // For a file: a file held path when the plan looked, and the road's rule for existing
    // files applies to it. A path found free is the member's only while nothing takes it: a
    // file another program puts there before the member is written keeps its name, and the
    // member takes the next free number, as a twin does (kRenamedTakenMeanwhile).
    bool held = false;
};

// The longest name of one file or folder, and the longest full path, in UTF-16 units, that
// Windows creates (long paths on). A member path deeper than kMaxTreeDepth names is refused
// with them.
constexpr size_t kMaxWindowsNameLength = 255;
constexpr size_t kMaxWindowsPathLength = 32767;

struct ExtractPlan {
    std::wstring target;
    std::vector<PlannedMember> members;
    // Every folder the run makes, parents before children (the target not included): the
    // folder members and the folders above each file, blocked ones left out.
    std::vector<std::wstring> folders;
    // Folders a user's file stands in the way of, with the members not written because of it.
    std::vector<BlockedFolder> blocked;
    uint64_t total_bytes = 0;  // of the files to write
    size_t total_files = 0;    // files to write
    // go_on said stop before the plan was whole: nothing of it is to be written.
    bool stopped = false;
};

// Decides every member's final path below target (no trailing separator). Reads the disk
// only to find the files standing where folders go and to keep numbered names free. Its
// work grows with the members (twins of one name included), and go_on, when given, is asked
// as it goes (it waits out a pause; false stops the plan).
ExtractPlan plan_extraction(const std::wstring& target, const std::vector<ExtractMember>& members,
                            const std::function<bool()>& go_on = {});

// The path itself when nothing of its name is on disk, else the first numbered one free there
// ("name (2)", numbered from first; a file's number goes before its extension): a new folder
// for a run that must replace nothing the user has.
std::wstring free_path_like(const std::wstring& path, bool folder, int first = kFirstFreeNumber);

// Reasons a member is renamed or skipped, as shown to the user.
extern const wchar_t kRenamedForbidden[];  // a character Windows forbids in names was replaced
extern const wchar_t kRenamedReserved[];   // a device name (CON, NUL.txt, ...)
extern const wchar_t kRenamedFolderTwin[]; // a folder of the same run holds the name
extern const wchar_t kSkippedUnsafe[];     // the name would leave the target
extern const wchar_t kSkippedBlocked[];    // a user's file holds the name of a folder above it
extern const wchar_t kReplacedExisting[];  // a file of the user's under the member's name was replaced
extern const wchar_t kSkippedNoNumber[];   // every numbered name for a twin is taken
extern const wchar_t kRenamedTakenMeanwhile[];  // another program took the name found free

// ---- the record ------------------------------------------------------------------------------------

enum class MemberOutcome {
    not_reached,  // the run ended (a stop, an earlier failure) before it
    written,      // under its own name
    renamed,      // under another name; why says why
    skipped,      // why says why
    failed,       // why holds the cause
    folder,       // a folder member, made
};

struct MemberRecord {
    std::wstring member;  // full path in the archive
    std::wstring path;    // where it went (or would have)
    MemberOutcome outcome = MemberOutcome::not_reached;
    std::wstring why;
    bool file = true;     // false for a folder member
    uint64_t size = 0;
    // Skipped because the road cannot read it (a method or an encryption it lacks); why
    // names what it lacks.
    bool unreadable = false;
    bool replaced = false;  // written over a file of the user's that held its name
};

// What became of every member of one run, in the order the plan lists them.
class ExtractRecord {
public:
    ExtractRecord() = default;
    // Every member of the plan, not reached yet; the members the plan skips are skipped.
    ExtractRecord(const ExtractPlan& plan, const std::vector<ExtractMember>& members);

    // Written or renamed, as the plan had it; replaced: over a file of the user's.
    void written(size_t i, bool replaced = false);
    // Written under path instead of the plan's name, for why.
    void written_as(size_t i, const std::wstring& path, const std::wstring& why);
    void folder_made(size_t i);
    void skipped(size_t i, const std::wstring& why);
    // Skipped because the road cannot read it; the run goes on.
    void unreadable(size_t i, const std::wstring& why);
    // The first failure is the run's cause; a later stop does not hide it.
    void failed(size_t i, const std::wstring& cause);
    // A failure that belongs to no one member (the target folder, the archive unreadable).
    void failed_run(const std::wstring& cause);
    void stopped() { stopped_ = true; }

    const std::vector<MemberRecord>& members() const { return members_; }
    const MemberRecord& operator[](size_t i) const { return members_[i]; }
    bool was_stopped() const { return stopped_; }
    // The cause of the first failure; empty when nothing failed.
    const std::wstring& failure() const { return failure_; }
    // Neither a failure, nor a skipped member, nor a stop.
    bool complete() const;

    size_t count(MemberOutcome outcome) const;  // files only
    size_t files() const;                       // files in the run
    size_t files_done() const;                  // files written or renamed
    size_t files_replaced() const;              // files written over one of the user's
    std::vector<std::wstring> refused() const;  // members skipped as unsafe

    // What the plan decided that this record does not repeat: the blocked folders.
    std::vector<BlockedFolder> blocked;

private:
    std::vector<MemberRecord> members_;
    std::wstring failure_;
    bool stopped_ = false;
};

// ---- texts made from the record (the same on every road) ------------------------------------------

// The member's name as texts show it: a folder's without the separator that ends it.
std::wstring shown_name(const MemberRecord& member);
// The progress line of a member refused because its name would leave the target
// ("条目路径不安全，已拒绝: ../x"); empty for any other outcome.
std::wstring refused_member_line(const MemberRecord& member);

// The note of renamed members ("名称仅大小写不同，1 个文件已编号存入: “A.txt” → A (2).txt"); empty when none.
std::wstring extract_renamed_note(const ExtractRecord& record);
// Why the run did not do all it was asked: the first failure's cause, else the members
// refused and the blocked folders with their members; then the members left unread, with
// the files written. Empty for a complete run (or one that only stopped).
std::wstring extract_failure_text(const ExtractRecord& record);
// The members skipped as unreadable, each cause once with the members it kept out
// ("不支持的 7z 压缩方法: Delta，未解压 1 项: a.wav"); empty when none.
std::wstring unreadable_members_text(const ExtractRecord& record);
// What was written of the run's files: "已解压 a / b 个文件".
std::wstring extract_counts_text(const ExtractRecord& record);
// One line for the end of a job: "解压完成" / "已停止" / "解压失败" with counts and the cause.
std::wstring extract_summary(const ExtractRecord& record);
// The log line of one member ("✓ a\\b.txt", "✓ a.txt（已替换已有文件）", "→ x (2).txt（名称仅大小写不同）",
// "✗ …: cause").
std::wstring extract_member_line(const MemberRecord& member);
// Whether the user must be told of the member in a road's log even where written members go
// unlisted: written under another name or over a file of the user's, skipped, failed.
bool extract_member_told(const MemberRecord& member);
// "已替换 N 个已有文件"; empty when the run replaced none of the user's files.
std::wstring extract_replaced_text(const ExtractRecord& record);
// For a road whose log does not list each member: every file replaced, by its path, then
// extract_replaced_text. Empty when none was replaced.
std::vector<std::wstring> extract_replaced_lines(const ExtractRecord& record);

}  // namespace rez
