#include "archive/extract/entry_check.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

#include "archive/job_chunk.h"
#include "archive/rez/rez_internal.h"

namespace rez {

namespace {

constexpr const wchar_t* kReadFailed = L"读取资源数据失败";

// The bytes of one entry as they come, in chunks of the job's size with a look at stop and
// pause between two of them, their MD5 taken alongside when the record notes one.
class Checked {
public:
    Checked(const Entry& e, const CheckStepFn& step) : digest_(e), step_(step) {}
    // False when the user stopped the check before all of data was taken.
    bool take(const uint8_t* data, size_t length) {
        const size_t chunk = job_chunk_bytes();
        for (size_t at = 0; at < length;) {
            // Between chunks, not after the last: an entry read whole is checked whole.
            if (done_ > 0) {
                at_chunk_step(done_);
                if (step_ && !step_(done_)) {
                    stopped_ = true;
                    return false;
                }
            }
            const size_t n = std::min(chunk, length - at);
            digest_.update(data + at, n);
            done_ += n;
            at += n;
        }
        return true;
    }
    bool stopped() const { return stopped_; }
    uint64_t done() const { return done_; }
    bool matches_record() { return digest_.matches(); }

private:
    RecordDigest digest_;
    const CheckStepFn& step_;
    uint64_t done_ = 0;
    bool stopped_ = false;
};

EntryCheck ended(Checked& checked, const Entry& e, std::wstring& err) {
    if (checked.done() != e.size) {
        err = kReadFailed;
        return EntryCheck::failed;
    }
    if (!checked.matches_record()) {
        err = kDigestDiffers;
        return EntryCheck::failed;
    }
    return EntryCheck::passed;
}

// A ZIP/7z member, decoded a piece at a time as extraction decodes it.
EntryCheck check_member(const Entry& e, MemberStream& members, std::wstring& err, const CheckStepFn& step) {
    Checked checked(e, step);
    const bool whole = members.read(*e.member, [&checked](const uint8_t* data, size_t n) { return checked.take(data, n); },
                                    err);
    if (checked.stopped()) return EntryCheck::stopped;
    if (!whole) return EntryCheck::failed;
    return ended(checked, e, err);
}

}  // namespace

EntryCheck check_entry_data(const RezFile& archive, const Entry& e, MemberStream& members, std::wstring& err,
                            const CheckStepFn& step) {
    // Bytes still on disk are read by their own reader, whole.
    if (e.is_dir || (e.source_path && e.pos == 0)) {
        std::vector<uint8_t> data;
        // Read whole, the bytes are held against their record's digest by the reader.
        if (!archive.read_entry_data(e, data, err)) return EntryCheck::failed;
        if (data.size() != e.size) {
            err = kReadFailed;
            return EntryCheck::failed;
        }
        return EntryCheck::passed;
    }
    if (e.member) return check_member(e, members, err, step);
    // The archive is opened once for all its entries; an empty one takes nothing from it.
    uint64_t length = 0;
    FileHandle* held = members.rez_file(archive, e.size > 0, length, err);
    if (!held) return EntryCheck::failed;
    FileHandle& file = *held;
    if (e.pos > length || e.size > length - e.pos) {
        err = kReadFailed;
        return EntryCheck::failed;
    }
    std::vector<uint8_t> buf;
    try {
        buf.resize(static_cast<size_t>(std::min<uint64_t>(job_chunk_bytes(), std::max<uint64_t>(e.size, 1))));
    } catch (const std::bad_alloc&) {
        err = kReadFailed;
        return EntryCheck::failed;
    }
    Checked checked(e, step);
    while (checked.done() < e.size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), e.size - checked.done()));
        if (!detail::read_exact_at(file, e.pos + checked.done(), buf.data(), n)) {
            err = kReadFailed;
            return EntryCheck::failed;
        }
        if (!checked.take(buf.data(), n)) return EntryCheck::stopped;
    }
    return ended(checked, e, err);
}

}  // namespace rez
