#include "archive/extract/extract_run.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "archive/job_chunk.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"

namespace rez {

namespace {


std::wstring parent_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring file_name_of_member(const std::wstring& member) {
    const size_t cut = member.find_last_of(L"\\/");
    return cut == std::wstring::npos ? member : member.substr(cut + 1);
}

std::wstring write_failure(const std::wstring& path, DWORD error) {
    return is_disk_full_error(error) ? write_failure_message(path, error) : L"写入失败: " + path;
}

}  // namespace

int ExtractProgress::percent() const {
    if (total_bytes > 0) return done_bytes < total_bytes ? static_cast<int>(done_bytes * 100 / total_bytes) : 100;
    if (total_files > 0) return done_files < total_files ? static_cast<int>(done_files * 100 / total_files) : 100;
    return 0;
}

ExtractRun::ExtractRun(const std::wstring& target, std::vector<ExtractMember> members, ExtractControl control)
    : members_(std::move(members)),
      plan_(plan_extraction(target, members_, control.go_on)),
      record_(plan_, members_),
      control_(std::move(control)) {
    // Stopped while it planned: nothing is made or written, every member not reached.
    if (plan_.stopped) record_.stopped();
    progress_.total_bytes = plan_.total_bytes;
    progress_.total_files = plan_.total_files;
    folder_state_.assign(plan_.folders.size(), kFolderNotYet);
    std::unordered_map<std::wstring, size_t> at;
    for (size_t f = 0; f < plan_.folders.size(); ++f) at.emplace(plan_.folders[f], f);
    folder_parent_.assign(plan_.folders.size(), SIZE_MAX);
    for (size_t f = 0; f < plan_.folders.size(); ++f) {
        const auto up = at.find(parent_part(plan_.folders[f]));
        if (up != at.end()) folder_parent_[f] = up->second;
    }
    member_folder_.assign(members_.size(), SIZE_MAX);
    for (size_t i = 0; i < members_.size(); ++i) {
        const PlannedMember& p = plan_.members[i];
        if (p.step == PlanStep::skip) continue;
        const auto found = at.find(p.step == PlanStep::folder ? p.path : parent_part(p.path));
        if (found != at.end()) member_folder_[i] = found->second;
    }
}

bool ExtractRun::make_folders() {
    folders_made_ = true;
    if (record_.was_stopped()) return false;
    if (!create_directories(plan_.target)) {
        record_.failed_run(L"无法创建目标目录: " + plan_.target);
        return false;
    }
    return true;
}

bool ExtractRun::make_folder(size_t f) {
    if (folder_state_[f] != kFolderNotYet) return folder_state_[f] == kFolderMade;
    // Parents come first; a folder is made when its first member comes, so a run that ends
    // early leaves no empty folders of members it never reached.
    bool made = folder_parent_[f] == SIZE_MAX || make_folder(folder_parent_[f]);
    const std::wstring& folder = plan_.folders[f];
    if (made && !CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD attr = GetFileAttributesW(folder.c_str());
        made = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
    }
    folder_state_[f] = made ? kFolderMade : kFolderFailed;
    return made;
}

std::wstring ExtractRun::free_name_for(size_t i) {
    // Every name the run writes or makes is its own, gathered when first needed: a number
    // given here never lands on a member or folder still to come.
    if (run_names_.empty()) {
        for (const PlannedMember& p : plan_.members)
            if (!p.path.empty()) run_names_.insert(fold_name_case(p.path));
        for (const std::wstring& folder : plan_.folders) run_names_.insert(fold_name_case(folder));
    }
    const std::wstring& own = plan_.members[i].path;
    const std::wstring name = first_free_name(own, false, [&](const std::wstring& candidate) {
        return candidate == own || run_names_.count(fold_name_case(candidate)) ||
               GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES;
    });
    if (!name.empty()) run_names_.insert(fold_name_case(name));
    return name;
}

bool ExtractRun::wants(size_t i) const { return i < members_.size() && plan_.members[i].step == PlanStep::write; }

size_t ExtractRun::find(const std::string& name) const {
    for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i].name == name) return i;
    return SIZE_MAX;
}

bool ExtractRun::go_on() {
    if (record_.was_stopped()) return false;
    if (control_.go_on && !control_.go_on()) {
        record_.stopped();
        return false;
    }
    return true;
}

void ExtractRun::report(size_t i) {
    if (!control_.progress) return;
    progress_.member = i < members_.size() ? &record_[i].member : nullptr;
    control_.progress(progress_);
}

void ExtractRun::member_done(size_t i) {
    if (control_.done) control_.done(i, record_[i]);
}

bool ExtractRun::begin_member(size_t i) {
    report(i);
    return go_on();
}

void ExtractRun::fail(size_t i, const std::wstring& cause) {
    ended_ = true;
    record_.failed(i, cause);
    member_done(i);
}

bool ExtractRun::refuse(size_t i, const std::wstring& why) {
    if (!wants(i)) return write_stream(i, {});
    record_.unreadable(i, why);
    // The bar goes past it as past a member written.
    progress_.done_bytes += members_[i].size;
    report(i);
    member_done(i);
    return go_on();
}

bool ExtractRun::write(size_t i, const uint8_t* data, size_t size) {
    return write_stream(i, [data, size](const ExtractSink& sink, std::wstring&) { return sink(data, size); });
}

bool ExtractRun::write_stream(size_t i, const ExtractStream& stream) {
    if (!folders_made_ && !make_folders()) return false;
    const size_t f = i < member_folder_.size() ? member_folder_[i] : SIZE_MAX;
    switch (plan_.members[i].step) {
    case PlanStep::skip:
        member_done(i);
        return !stopped();
    case PlanStep::folder:
        if (f == SIZE_MAX || make_folder(f))
            record_.folder_made(i);
        else
            record_.failed(i, L"无法创建目录: " + plan_.members[i].path);
        return !stopped();
    case PlanStep::write:
        break;
    }
    // A folder that cannot be made fails the members below it; the run goes on.
    if (f != SIZE_MAX && !make_folder(f)) {
        record_.failed(i, L"无法创建目录: " + plan_.folders[f]);
        member_done(i);
        return !stopped();
    }
    if (!begin_member(i)) return false;
    const PlannedMember& planned = plan_.members[i];
    const ExistingFile existing = planned.held ? ExistingFile::replace : ExistingFile::keep;
    // The name the member is written under: the plan's, or the next free one when another
    // program took the plan's since it was found free.
    std::wstring path = planned.path;
    const auto taken_meanwhile = [&] {
        return existing == ExistingFile::keep && name_taken_error(GetLastError());
    };
    const auto next_name = [&] {
        path = free_name_for(i);
        if (path.empty()) fail(i, L"目标文件名已被占用: " + planned.path);
        return !path.empty();
    };
    ExtractedFile out;
    bool opened = out.open(path, members_[i].size, existing);
    while (!opened && taken_meanwhile()) {
        if (!next_name()) return false;
        opened = out.open(path, members_[i].size, existing);
    }
    if (!opened) {
        const DWORD error = GetLastError();
        // A read-only file of the user's is refused and kept; the other members are still
        // written.
        const std::wstring cause = replace_failure_message(path, error, L"无法创建目标文件");
        if (!is_read_only_file(path)) {
            fail(i, cause);
            return false;
        }
        record_.failed(i, cause);
        member_done(i);
        return !stopped();
    }
    const size_t chunk = job_chunk_bytes();
    bool write_failed = false, halted = false, first = true;
    DWORD write_error = 0;
    uint64_t written = 0;
    const ExtractSink sink = [&](const uint8_t* data, size_t length) {
        size_t at = 0;
        while (at < length) {
            // Between chunks, not after the last: a member written whole is kept.
            if (!first) at_chunk_step(written);
            if (!first && !go_on()) {
                halted = true;
                return false;
            }
            first = false;
            const size_t piece = std::min(chunk, length - at);
            if (!out.write(data + at, piece)) {
                write_failed = true;
                write_error = GetLastError();
                return false;
            }
            at += piece;
            written += piece;
            progress_.done_bytes += piece;
            report(i);
        }
        return true;
    };
    std::wstring err;
    const bool decoded = stream(sink, err);
    if (halted) {
        out.abandon();
        return false;
    }
    if (write_failed) {
        out.abandon();
        fail(i, write_failure(path, write_error));
        return false;
    }
    if (!decoded) {
        out.abandon();
        fail(i, err.empty() ? L"读取失败: " + record_[i].member : err);
        return false;
    }
    bool finished = out.finish();
    while (!finished && taken_meanwhile()) {
        if (!next_name()) return false;
        finished = out.finish_under(path);
    }
    if (!finished) {
        fail(i, replace_failure_message(path, GetLastError(), L"写入失败"));
        return false;
    }
    if (path != planned.path)
        record_.written_as(i, path, kRenamedTakenMeanwhile);
    else
        record_.written(i, out.replaces());
    progress_.done_files++;
    report(i);
    member_done(i);
    return true;
}

// ---- writing behind the decoder ---------------------------------------------------------------------

namespace {

// Enough files ahead to keep the writing thread busy while the decoder works, little
// enough to stay a small part of an extraction's memory. A caller that finds the queue full
// waits until it is half empty, so the two threads do not wake each other for every file.
constexpr size_t kQueueBytes = size_t{4} << 20;
constexpr size_t kQueueFiles = 2048;

class Locked {
public:
    explicit Locked(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace

// The slim lock and condition variables wait without a round trip to Wine's server, which
// the files being written need for themselves.
class ExtractRun::Behind {
public:
    explicit Behind(ExtractRun& run) : run_(run) {}
    ~Behind() {
        {
            Locked g(lock_);
            closing_ = true;
        }
        WakeAllConditionVariable(&work_);
        if (thread_.joinable()) thread_.join();
    }

    bool put(size_t i, std::vector<uint8_t>&& bytes) {
        if (!no_thread_ && !thread_.joinable()) {
            try {
                thread_ = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                no_thread_ = true;
            }
        }
        if (no_thread_) return run_.write(i, bytes.data(), bytes.size());
        bool wake = false;
        {
            Locked g(lock_);
            // One file larger than the whole allowance still goes, alone.
            while (!ended_ && files_ > 0 && (bytes_ + bytes.size() > kQueueBytes || files_ >= kQueueFiles)) {
                caller_waits_ = true;
                SleepConditionVariableSRW(&room_, &lock_, INFINITE, 0);
                caller_waits_ = false;
            }
            if (ended_) return false;
            bytes_ += bytes.size();
            files_++;
            queue_.push_back({i, std::move(bytes)});
            wake = writer_waits_;
        }
        if (wake) WakeConditionVariable(&work_);
        return true;
    }

    bool drain() {
        if (!thread_.joinable()) return true;
        Locked g(lock_);
        while (files_ > 0) {
            caller_waits_ = true;
            SleepConditionVariableSRW(&room_, &lock_, INFINITE, 0);
            caller_waits_ = false;
        }
        return !ended_;
    }

private:
    struct Job {
        size_t member;
        std::vector<uint8_t> bytes;
    };

    void work() {
        std::deque<Job> batch;
        for (;;) {
            bool skip = false;
            {
                Locked g(lock_);
                while (queue_.empty() && !closing_) {
                    writer_waits_ = true;
                    SleepConditionVariableSRW(&work_, &lock_, INFINITE, 0);
                    writer_waits_ = false;
                }
                if (queue_.empty()) return;
                batch.swap(queue_);
                skip = ended_;
            }
            while (!batch.empty()) {
                // After a failure or a stop the rest is let go, not written.
                const bool ok = !skip && run_.write(batch.front().member, batch.front().bytes.data(),
                                                    batch.front().bytes.size());
                const size_t size = batch.front().bytes.size();
                batch.pop_front();
                bool wake = false;
                {
                    Locked g(lock_);
                    bytes_ -= size;
                    files_--;
                    if (!ok) ended_ = true;
                    skip = ended_;
                    wake = caller_waits_ && (ended_ || files_ == 0 ||
                                             (bytes_ <= kQueueBytes / 2 && files_ <= kQueueFiles / 2));
                }
                if (wake) WakeAllConditionVariable(&room_);
            }
        }
    }

    ExtractRun& run_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;  // jobs queued, or closing
    CONDITION_VARIABLE room_ = CONDITION_VARIABLE_INIT;  // room in the queue, or all written
    std::deque<Job> queue_;
    size_t bytes_ = 0;  // queued and being written
    size_t files_ = 0;
    bool writer_waits_ = false;
    bool caller_waits_ = false;
    bool closing_ = false;
    bool ended_ = false;  // a member failed or a stop was seen: nothing more is written
    std::thread thread_;
    bool no_thread_ = false;
};

ExtractRun::~ExtractRun() { behind_.reset(); }

bool ExtractRun::write_behind(size_t i, std::vector<uint8_t>&& bytes) {
    if (!folders_made_ && !make_folders()) return false;
    if (plan_.members[i].step == PlanStep::folder) {
        // Made in its turn, on the thread that writes.
        if (!behind_) behind_ = std::make_unique<Behind>(*this);
        return behind_->put(i, {});
    }
    if (!wants(i)) {
        // Skipped or failed members are noted in order with the rest.
        if (!drain()) return false;
        return write(i, nullptr, 0);
    }
    if (!behind_) behind_ = std::make_unique<Behind>(*this);
    return behind_->put(i, std::move(bytes));
}

bool ExtractRun::write_behind(size_t i, const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy;
    if (wants(i)) copy.assign(data, data + size);
    return write_behind(i, std::move(copy));
}

bool ExtractRun::drain() {
    if (behind_ && !behind_->drain()) return false;
    return !stopped() && !ended_;
}

void ExtractRun::finish() { drain(); }

ExtractControl progress_control(const ProgressFn& progress, ProgressState& state) {
    ExtractControl control;
    if (!progress) return control;
    control.progress = [&progress, &state](const ExtractProgress& p) {
        state.percent = p.percent();
        if (p.member) state.member = *p.member;
        // A member written whole is told at once (its stop is seen before the next member).
        if (p.done_files != state.files) {
            state.files = p.done_files;
            progress(state.percent, L"正在解压: " + file_name_of_member(state.member));
        }
    };
    control.go_on = [&progress, &state] {
        return progress(state.percent, L"正在解压: " + file_name_of_member(state.member));
    };
    control.done = [&progress, &state](size_t, const MemberRecord& r) {
        std::wstring line = refused_member_line(r);
        if (!line.empty()) progress(state.percent, line);
    };
    return control;
}

std::wstring extract_error_of(const ExtractRecord& record) {
    if (record.was_stopped() && record.failure().empty()) return L"操作已取消";
    return extract_failure_text(record);
}

}  // namespace rez
