// One extraction run: the plan of its members, the one write loop that puts every member on
// disk, and the record of what became of each. Every road drives a run the same way:
//
//   ExtractRun run(target, members, control);
//   if (run.make_folders())
//       for (size_t i ...) if (run.wants(i) && !run.write(i, data, size)) break;   // or write_stream
//   run.finish();
//   ... texts from run.record() ...
//
// A member's bytes go to disk in chunks; between chunks the run asks control.go_on (which
// waits out a pause and says whether to go on) and reports the bytes done. A stop ends the
// member being written (its part is taken back, a user's file under its name is kept), and
// the members not reached are noted so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/extract/extract_plan.h"

namespace rez {

// Where a run stands, for a bar and a current-file text.
struct ExtractProgress {
    uint64_t done_bytes = 0;
    uint64_t total_bytes = 0;
    size_t done_files = 0;
    size_t total_files = 0;
    const std::wstring* member = nullptr;  // the member being written (full path in the archive)
    int percent() const;                   // by bytes, else by files
};

struct ExtractControl {
    // Asked between chunks and before each member: waits while paused; false asks to stop.
    std::function<bool()> go_on;
    // After each chunk and at each member's start and end; called on the job's thread.
    std::function<void(const ExtractProgress&)> progress;
    // After each member's outcome is recorded (written, renamed, skipped, failed).
    std::function<void(size_t member, const MemberRecord&)> done;
};

// Hands a member's bytes to sink piece by piece (any size); false with err when the bytes
// cannot be had (a decode error) or when sink said stop.
using ExtractSink = std::function<bool(const uint8_t* data, size_t length)>;
using ExtractStream = std::function<bool(const ExtractSink& sink, std::wstring& err)>;

class ExtractRun {
public:
    ExtractRun(const std::wstring& target, std::vector<ExtractMember> members, ExtractControl control = {});

    const std::vector<ExtractMember>& members() const { return members_; }
    const ExtractPlan& plan() const { return plan_; }
    const ExtractRecord& record() const { return record_; }

    // Makes the target. False (recorded) when it cannot be made. The run's folders are made
    // as their members come (a folder member in its turn, a file's folder before it); a
    // folder that cannot be made fails the members below it.
    bool make_folders();
    // Whether member i is a file the plan writes (not skipped, not a folder).
    bool wants(size_t i) const;
    // Writes member i from bytes at hand. False when the run is to end: a stop, or a write
    // failure (recorded with its cause). A read-only file of the user's under the member's
    // name is refused (recorded) and the run goes on.
    bool write(size_t i, const uint8_t* data, size_t size);
    // The same for bytes produced piece by piece (a member decoded as it is written). A
    // decode error fails the member and the run.
    bool write_stream(size_t i, const ExtractStream& stream);
    // The same, written on a second thread while the caller decodes the next members
    // (creating a file costs more than decoding a small one, most of all under Wine). The
    // bytes are taken, or copied when given as a pointer. False once the run is to end (a
    // stop, a failure of a member queued before). Call drain() before any other call on the
    // run: the record, write_stream, fail and finish belong to one thread at a time.
    bool write_behind(size_t i, std::vector<uint8_t>&& bytes);
    bool write_behind(size_t i, const uint8_t* data, size_t size);
    // Waits until every member queued is written. False when the run is to end.
    bool drain();
    // A member the road could not read or decode: fails it and the run.
    void fail(size_t i, const std::wstring& cause);
    // A member the road cannot read at all (a method or an encryption it lacks): noted as
    // unreadable with why, and the run goes on to the next member. False when the run is to
    // end (a stop). Call drain() first when members were written behind.
    bool refuse(size_t i, const std::wstring& why);
    // Asks control.go_on; a stop is recorded.
    bool go_on();
    // Notes the members not reached and whether it stopped. Call once, at the end.
    void finish();
    bool stopped() const { return record_.was_stopped(); }

    // The number of the member path stands for (full path in the archive), or SIZE_MAX.
    size_t find(const std::string& name) const;

    ~ExtractRun();
    ExtractRun(const ExtractRun&) = delete;
    ExtractRun& operator=(const ExtractRun&) = delete;

private:
    class Behind;
    bool begin_member(size_t i);
    // The first numbered name beside member i's own that neither the run nor the disk holds
    // now; empty when none is.
    std::wstring free_name_for(size_t i);
    void member_done(size_t i);
    void report(size_t i);

    std::vector<ExtractMember> members_;
    ExtractPlan plan_;
    ExtractRecord record_;
    ExtractControl control_;
    bool make_folder(size_t f);
    static constexpr uint8_t kFolderNotYet = 0, kFolderMade = 1, kFolderFailed = 2;
    std::vector<uint8_t> folder_state_;   // parallel to plan_.folders
    std::vector<size_t> folder_parent_;   // index of each folder's parent, SIZE_MAX: the target
    std::vector<size_t> member_folder_;  // index into plan_.folders of each member's folder (SIZE_MAX: the target)
    ExtractProgress progress_;
    bool folders_made_ = false;
    bool ended_ = false;  // a member failed: nothing more is written
    std::unique_ptr<Behind> behind_;
    std::unordered_set<std::wstring> run_names_;  // folded; filled when first asked
};

// For the callers that take one progress callback (percentage, text; false stops): a control
// that asks it before each member and between chunks with "正在解压: " and the member's name,
// and shows each member refused for its name. state lives as long as the run.
struct ProgressState {
    int percent = 0;
    size_t files = 0;
    std::wstring member;
};
ExtractControl progress_control(const std::function<bool(int, const std::wstring&)>& progress, ProgressState& state);
// The error of a run that did not do all it was asked: "操作已取消" for a stop alone, else
// extract_failure_text.
std::wstring extract_error_of(const ExtractRecord& record);

}  // namespace rez
