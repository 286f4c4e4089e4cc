// Writing entries of the model to disk through one extraction run (archive/extract/extract_run.h):
// the whole archive, one entry or one subtree. Archive data is read in pieces for a large
// entry and whole for a small one, and so is a ZIP/7z member; a disk file not saved yet is
// read whole.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "archive/extract/extract_run.h"
#include "archive/job_chunk.h"
#include "archive/extract/member_extract.h"
#include "archive/rez/rez_internal.h"
#include "archive/place/replace_file.h"

namespace rez {

namespace {

constexpr size_t kCopyPiece = 0x400000;
// From this size (every file copied in pieces) a file's digest is taken beside its writing:
// a thread costs a fraction of a millisecond, the digest of a megabyte more than that, and
// files of a few megabytes are what a game's archive holds most of its bytes in.
constexpr uint64_t kDigestBesideFrom = kExtractInPlaceLimit;
std::atomic<uint64_t> digest_beside_from{kDigestBesideFrom};

// A second thread that takes the digest of a piece while the caller writes it.
class DigestBeside {
public:
    explicit DigestBeside(RecordDigest& digest) : digest_(digest) {
        try {
            thread_ = std::thread([this] { work(); });
        } catch (const std::system_error&) {
        }
    }
    ~DigestBeside() {
        {
            std::lock_guard<std::mutex> g(lock_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    DigestBeside(const DigestBeside&) = delete;
    DigestBeside& operator=(const DigestBeside&) = delete;

    // The piece stays as it is until wait() returns. Without a thread it is taken at once.
    void start(const uint8_t* data, size_t length) {
        if (!thread_.joinable()) {
            digest_.update(data, length);
            return;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            data_ = data;
            length_ = length;
            busy_ = true;
        }
        changed_.notify_all();
    }
    // Whether pieces are taken on the second thread (else at once, in start).
    bool on_thread() const { return thread_.joinable(); }
    void wait() {
        std::unique_lock<std::mutex> g(lock_);
        changed_.wait(g, [this] { return !busy_; });
    }

private:
    void work() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            changed_.wait(g, [this] { return busy_ || closing_; });
            if (!busy_) return;
            g.unlock();
            digest_.update(data_, length_);
            g.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    RecordDigest& digest_;
    std::mutex lock_;
    std::condition_variable changed_;
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    bool busy_ = false;
    bool closing_ = false;
    std::thread thread_;
};

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

// The bytes of this entry are not in the archive file (yet).
bool bytes_elsewhere(const Entry& e) { return e.member || (e.source_path && e.pos == 0); }

// Every entry below dir as a member of a run, folders included; nested directories are
// loaded on the way, so the entries listed stay where they are while the run writes.
bool list_members(RezFile& model, FileHandle& file, Entry& dir, const std::string& dir_path,
                  const std::string& relative, detail::Ancestors& anc, std::vector<ExtractMember>& out,
                  std::vector<const Entry*>& entries, std::wstring& err) {
    if (&dir != &model.root && !detail::load_nested(model, file, &dir, anc, err)) return false;
    anc.push_back(dir.pos);
    for (Entry& c : dir.children) {
        const std::string name = c.is_dir ? c.name : c.name_with_ext();
        // A REZ name is one component whatever it holds: a "/" in it is no separator.
        std::string component = name;
        std::replace(component.begin(), component.end(), '/', '_');
        const std::string path = join(dir_path, name), below = join(relative, component);
        out.push_back({path, below, c.is_dir, c.is_dir ? 0 : c.size, entries.size()});
        entries.push_back(&c);
        // A folder whose own name is refused is named once, not with every member below it.
        if (c.is_dir && !is_dots_only_name(sanitize_file_name(component)) &&
            !list_members(model, file, c, path, below, anc, out, entries, err))
            return false;
    }
    anc.pop_back();
    return true;
}

}  // namespace

bool RezFile::extract(const std::string& entry_path, const std::wstring& target, const ExtractControl& control,
                      ExtractRecord& record, const ExtractPick& pick) {
    std::wstring err;
    auto failed = [&record](const std::wstring& cause) {
        record = ExtractRecord();
        record.failed_run(cause);
        return false;
    };
    Entry* e = find_entry(entry_path);
    if (!e) return failed(L"条目不存在: " + from_utf8(entry_path));
    // Before any folder is made: a changed archive gets nothing written for it.
    if (!unchanged_on_disk(err)) return failed(err);
    bool changed = false;
    FileHandle file = detail::open_model_file(*this, changed);
    if (!file && changed) return failed(detail::changed_text(*this));
    std::vector<ExtractMember> listed;
    std::vector<const Entry*> entries;
    if (e->is_dir) {
        detail::Ancestors anc = detail::ancestors_of(*this, entry_path);
        if (!file && e != &root) return failed(L"无法打开资源包");
        if (!list_members(*this, file, *e, entry_path, "", anc, listed, entries, err)) return failed(err);
    } else {
        listed.push_back({entry_path, e->name_with_ext(), false, e->size, 0});
        entries.push_back(e);
    }
    std::vector<ExtractMember> members;
    for (ExtractMember& m : listed)
        if (!pick || pick(m)) members.push_back(std::move(m));
    ExtractRun run(target, std::move(members), control);
    write_members(file, run, entries, true);
    run.finish();
    record = run.record();
    return record.complete();
}

bool RezFile::extract_listed(std::vector<ExtractMember> members, const std::vector<const Entry*>& entries,
                             const std::wstring& target, const ExtractControl& control, ExtractRecord& record,
                             bool behind) {
    std::wstring err;
    // Before any folder is made: a changed archive gets nothing written for it.
    if (!unchanged_on_disk(err)) {
        record = ExtractRecord();
        record.failed_run(err);
        return false;
    }
    bool changed = false;
    FileHandle file = detail::open_model_file(*this, changed);
    if (!file && changed) {
        record = ExtractRecord();
        record.failed_run(detail::changed_text(*this));
        return false;
    }
    ExtractRun run(target, std::move(members), control);
    write_members(file, run, entries, behind);
    run.finish();
    record = run.record();
    return record.complete();
}

bool RezFile::write_members(FileHandle& file, ExtractRun& run, const std::vector<const Entry*>& entries, bool behind) {
    if (!run.make_folders()) return false;
    std::vector<uint8_t> buffer;
    MemberStream members;
    for (size_t i = 0; i < run.members().size(); ++i)
        if (!put_entry(file, run, i, *entries[run.members()[i].index], behind, buffer, members)) break;
    return !run.stopped();
}

bool RezFile::write_entry(ExtractRun& run, size_t i, const Entry& entry, MemberStream* members) const {
    MemberStream own;
    MemberStream& stream = members ? *members : own;
    // The archive's own file, opened once for all the entries written through one stream.
    FileHandle none;
    FileHandle* file = &none;
    if (run.wants(i) && !bytes_elsewhere(entry)) {
        std::wstring err;
        uint64_t length = 0;
        file = stream.rez_file(*this, entry.size > 0, length, err);
        if (!file) {
            run.fail(i, err);
            return false;
        }
    }
    std::vector<uint8_t> buffer;
    return put_entry(*file, run, i, entry, false, buffer, stream);
}

// Small files are read here and, behind, written on the run's second thread while the next
// is read; a large one is read in pieces as it is written, so a stop or pause lands inside it.
// A ZIP/7z member is decoded the same way whole-archive extraction decodes it: a large one
// (or one of a 7z folder too large to be decoded whole) as it is written.
bool RezFile::put_entry(FileHandle& file, ExtractRun& run, size_t i, const Entry& entry, bool behind,
                        std::vector<uint8_t>& buffer, MemberStream& members) const {
    auto put = [&run, i, behind](std::vector<uint8_t>&& bytes) {
        return behind ? run.write_behind(i, std::move(bytes)) : run.write(i, bytes.data(), bytes.size());
    };
    if (!run.wants(i)) return put({});
    if (entry.member) {
        std::wstring err;
        // A method or an encryption the reader lacks keeps that member out, not the rest.
        if (members.lacks_method(*entry.member, err)) return run.drain() && run.refuse(i, err);
        if (entry.size < kExtractInPlaceLimit) {
            std::vector<uint8_t> bytes;
            bytes.reserve(static_cast<size_t>(entry.size));
            const bool read = members.read(
                *entry.member,
                [&bytes](const uint8_t* data, size_t n) {
                    bytes.insert(bytes.end(), data, data + n);
                    return true;
                },
                err);
            if (!read) {
                if (run.drain()) run.fail(i, err);
                return false;
            }
            return put(std::move(bytes));
        }
        if (!run.drain()) return false;
        return run.write_stream(i, [&](const ExtractSink& sink, std::wstring& e) {
            return members.read(*entry.member, sink, e);
        });
    }
    if (bytes_elsewhere(entry) || (file && entry.size < kExtractInPlaceLimit)) {
        std::vector<uint8_t> bytes;
        std::wstring err;
        if (bytes_elsewhere(entry)) {
            if (!read_entry_data(entry, bytes, err)) {
                if (run.drain()) run.fail(i, err);
                return false;
            }
        } else {
            bytes.resize(static_cast<size_t>(entry.size));
            if (!detail::read_exact_at(file, entry.pos, bytes.data(), bytes.size())) {
                if (run.drain()) run.fail(i, L"读取资源数据失败");
                return false;
            }
            // Here, while the file before it is being written behind.
            if (!data_matches_record(entry, bytes)) {
                if (run.drain()) run.fail(i, digest_failure(run.members()[i].name));
                return false;
            }
        }
        return put(std::move(bytes));
    }
    if (!run.drain()) return false;
    if (!file) {
        run.fail(i, L"无法打开资源包");
        return false;
    }
    return run.write_stream(i, [&](const ExtractSink& sink, std::wstring& err) {
        const size_t piece_size = std::min<size_t>(kCopyPiece, std::max<size_t>(job_chunk_bytes(), 1));
        // Taken as the pieces go by; bytes that disagree never take the file's name. For a
        // large file the digest of each piece is taken on a second thread while the piece is
        // written and the next one read into the other half of the buffer, so that checking
        // costs no more than the digest's own pace beside the copying.
        RecordDigest digest(entry);
        std::optional<DigestBeside> beside;
        if (digest.noted() && entry.size >= digest_beside_from.load()) beside.emplace(digest);
        const bool two = beside && beside->on_thread();
        if (buffer.size() < piece_size * (two ? 2 : 1)) buffer.resize(piece_size * (two ? 2 : 1));
        uint8_t* halves[2] = {buffer.data(), buffer.data() + (two ? piece_size : 0)};
        auto piece_at = [&](uint64_t done) {
            return static_cast<size_t>(std::min<uint64_t>(entry.size - done, piece_size));
        };
        auto read_piece = [&](uint64_t done, uint8_t* into) {
            if (detail::read_exact_at(file, entry.pos + done, into, piece_at(done))) return true;
            err = L"读取资源数据失败";
            return false;
        };
        if (entry.size > 0 && !read_piece(0, halves[0])) return false;
        for (uint64_t done = 0, k = 0; done < entry.size; k ^= 1) {
            const size_t piece = piece_at(done);
            uint8_t* now = halves[k];
            if (beside)
                beside->start(now, piece);
            else
                digest.update(now, piece);
            const bool taken = sink(now, piece);
            const uint64_t next = done + piece;
            // The next piece goes into the half the digest is not reading; with one half (the
            // same buffer twice) it waits for the digest first.
            if (beside && !two) beside->wait();
            const bool read = !taken || next >= entry.size || read_piece(next, halves[k ^ 1]);
            if (two) beside->wait();
            if (!taken || !read) return false;
            done = next;
        }
        if (!digest.matches()) {
            err = digest_failure(run.members()[i].name);
            return false;
        }
        return true;
    });
}

void set_digest_beside_from_for_tests(uint64_t bytes) {
    digest_beside_from.store(bytes ? bytes : kDigestBesideFrom);
}

bool RezFile::extract_to_directory(const std::wstring& dir, std::wstring& err, ProgressFn progress,
                                   std::wstring* note) {
    ProgressState state;
    ExtractRecord record;
    const bool ok = extract("", dir, progress_control(progress, state), record);
    if (note) *note = extract_renamed_note(record);
    err = ok ? std::wstring() : extract_error_of(record);
    return ok;
}

}  // namespace rez
