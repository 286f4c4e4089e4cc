#include "archive/place/replace_file.h"

#include <windows.h>

#include <mutex>

#include "archive/place/disk_stamp.h"
#include "archive/extract/extract_names.h"
#include "archive/files/temp_note.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"

namespace rez {

bool is_read_only_file(const std::wstring& path) {
    const DWORD attrs = path_attribute_bits(path);
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) && (attrs & FILE_ATTRIBUTE_READONLY);
}

bool refuse_read_only(const std::wstring& path, std::wstring& err) {
    if (!is_read_only_file(path)) return false;
    err = L"文件为只读，未作任何修改: " + path;
    return true;
}

bool held_by_another_program(const std::wstring& path) {
    // Read and delete access: what reading the archive and moving a new one over it take.
    FileHandle probe(CreateFileW(verbatim_path(path).c_str(), GENERIC_READ | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (probe) return false;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::wstring in_use_message(const std::wstring& path) { return L"归档正被其他程序使用，未作任何修改: " + path; }

std::wstring replace_failure_message(const std::wstring& path, unsigned long error, const std::wstring& otherwise) {
    std::wstring read_only;
    if (refuse_read_only(path, read_only)) return read_only;
    if (is_disk_full_error(error)) return write_failure_message(path, error);
    return otherwise + L": " + path;
}

namespace {

constexpr int kMoveAttempts = 5;
constexpr DWORD kMoveRetryMs = 200;

// A hold that lets go soon (a virus scanner, an indexer, a reader of this program's own
// finishing its read): worth another try.
bool held_briefly(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// Takes back a file not finished: closed and removed, its note with it. Often called on a
// failed write: the caller's error code outlives it.
void take_back(FileHandle& file, std::wstring& written, std::unique_ptr<TempFileNote>& note) {
    const DWORD error = GetLastError();
    file.close();
    if (!written.empty()) DeleteFileW(verbatim_path(written).c_str());
    written.clear();
    note.reset();
    SetLastError(error);
}

}  // namespace

bool move_into_place(const std::wstring& from, const std::wstring& to, bool replace) {
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(verbatim_path(from).c_str(), verbatim_path(to).c_str(), flags)) return true;
        const DWORD error = GetLastError();
        // A read-only target or a folder of its name never lets go.
        if (attempt + 1 >= kMoveAttempts || !held_briefly(error) || is_read_only_file(to) ||
            (path_attribute_bits(to) != INVALID_FILE_ATTRIBUTES && !file_exists(to))) {
            SetLastError(error);
            return false;
        }
        Sleep(kMoveRetryMs);
    }
}

namespace {

std::mutex before_placing_mutex;
std::function<void(const std::wstring&)> before_placing;

}  // namespace

void about_to_place(const std::wstring& target) {
    std::function<void(const std::wstring&)> hook;
    {
        std::lock_guard<std::mutex> lock(before_placing_mutex);
        hook = before_placing;
    }
    if (hook) hook(target);
}

void set_before_placing_for_tests(std::function<void(const std::wstring& target)> hook) {
    std::lock_guard<std::mutex> lock(before_placing_mutex);
    before_placing = std::move(hook);
}

const wchar_t kNameTakenText[] = L"目标文件名已被占用";

PlaceRule PlaceRule::over(const DiskStamp& read) {
    PlaceRule rule;
    rule.expected_ = read;
    return rule;
}

PlaceRule PlaceRule::as_found(const NameStamp& found) {
    PlaceRule rule;
    if (found.taken) rule.expected_ = found.file;
    rule.chosen_ = true;
    return rule;
}

PlaceRule PlaceRule::own_file() {
    PlaceRule rule;
    rule.kind_ = Kind::own;
    return rule;
}

PlaceRule PlaceRule::at_free_name(std::wstring& placed, std::function<bool(const std::wstring&)> fits, int first) {
    PlaceRule rule;
    rule.kind_ = Kind::free_name;
    rule.first_ = first;
    rule.placed_ = &placed;
    rule.fits_ = std::move(fits);
    return rule;
}

PlaceRule PlaceRule::keeping_work() const {
    PlaceRule rule = *this;
    rule.keeps_work_ = true;
    return rule;
}

std::wstring PlaceRule::name_for(const std::wstring& target) const {
    if (!free_name()) return target;
    const std::wstring name = first_free_name(target, false, [this](const std::wstring& candidate) {
        return path_attribute_bits(candidate) != INVALID_FILE_ATTRIBUTES || !fits(candidate);
    }, first_);
    return name.empty() ? target : name;
}

PlaceRule PlaceRule::also_fitting(std::function<bool(const std::wstring&)> fits) const {
    PlaceRule rule = *this;
    rule.fits_ = [first = fits_, then = std::move(fits)](const std::wstring& name) {
        return (!first || first(name)) && (!then || then(name));
    };
    return rule;
}

namespace {

// A temporary name for path in its own folder, short enough when path's own name leaves no
// room for the usual suffix: "<folder>\\q.tmp_qvl_<pid>_<thread id>".
std::wstring short_temp_name_beside(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    return temp_name_beside(folder + L"q");
}

// The longest name one part of a path may have.
constexpr size_t kMaxNameLength = 255;

// The temporary name a file for path is written under: the usual one beside it, or the short
// one when the usual one would pass the longest name a folder takes.
std::wstring fitting_temp_name_beside(const std::wstring& path) {
    const std::wstring temp = temp_name_beside(path);
    const size_t slash = temp.find_last_of(L"\\/");
    const size_t name_length = slash == std::wstring::npos ? temp.size() : temp.size() - slash - 1;
    return name_length <= kMaxNameLength ? temp : short_temp_name_beside(path);
}

// Whether the error of a move that replaces nothing says the name is held.
bool name_held(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

Placement::Placement(std::wstring target, PlaceRule rule)
    : target_(std::move(target)), rule_(std::move(rule)), name_(rule_.name_for(target_)) {}

Placement::~Placement() { abandon(); }

bool Placement::begin(std::wstring& err) {
    abandon();
    // Moving a new file over a read-only one would drop the user's mark with the old file.
    if (refuse_read_only(name_, err)) return false;
    // Process and thread in the name: two writers of one file never share a temporary file,
    // and a file of the user's beside the target is never written over or deleted.
    temp_ = fitting_temp_name_beside(target_);
    note_ = std::make_unique<TempFileNote>(temp_);
    return true;
}

bool Placement::create(std::wstring& err, unsigned long access, unsigned long share) {
    if (!begin(err)) return false;
    file_.reset(CreateFileW(verbatim_path(temp_).c_str(), access, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_) return true;
    const DWORD error = GetLastError();
    temp_.clear();  // not made, so not ours to remove
    note_.reset();
    err = is_disk_full_error(error) ? write_failure_message(name_, error) : L"无法创建临时文件: " + name_;
    SetLastError(error);
    return false;
}

bool Placement::settle_failure(std::wstring& err, const std::wstring& cause, bool refused) {
    const DWORD error = GetLastError();
    err = cause;
    if (rule_.keeps_work() && file_exists(temp_)) {
        // The finished file is the only copy of the new content: it is the user's, under the
        // first name beside the target that nothing holds (and that reads as the target would).
        const std::wstring kept = first_free_name(target_, false, [this](const std::wstring& candidate) {
            if (!rule_.fits(candidate)) return true;
            if (move_into_place(temp_, candidate, false)) return false;
            const DWORD why = GetLastError();
            return name_held(why) || (why == ERROR_ACCESS_DENIED &&
                                      path_attribute_bits(candidate) != INVALID_FILE_ATTRIBUTES);
        });
        if (!kept.empty() && !file_exists(temp_)) {
            kept_as_ = kept;
            err += L"（原文件未改动，新文件已保存为: " + kept + L"）";
        } else {
            // No name beside it could be had: it stays under its temporary name, no longer
            // noted, so no later start takes it.
            if (note_) note_->keep();
            kept_as_ = temp_;
            err += L"（原文件未改动，新文件保留在: " + temp_ + L"）";
        }
        temp_.clear();
        note_.reset();
    } else {
        abandon();
        if (refused) err += L"（未写入任何文件）";
    }
    SetLastError(error);
    return false;
}

bool Placement::flush_to_disk() {
    // A file the writer closed itself is opened again for it.
    FileHandle reopened;
    FileHandle* file = &file_;
    if (!file_) {
        reopened.reset(CreateFileW(verbatim_path(temp_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!reopened) return false;
        file = &reopened;
    }
    return FlushFileBuffers(file->get()) != FALSE;
}

bool Placement::finish(std::wstring& err) {
    placed_.clear();
    kept_as_.clear();
    if (temp_.empty()) {
        err = L"无法创建临时文件: " + name_;
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The bytes reach the disk before the name does: after a power cut the name holds the
    // old file or the whole new one, never one whose bytes were still in the cache.
    if (!flush_to_disk()) {
        const DWORD error = GetLastError();
        err = write_failure_message(name_, error);
        abandon();
        SetLastError(error);
        return false;
    }
    file_.close();
    about_to_place(target_);
    if (rule_.free_name()) return finish_at_free_name(err);
    std::wstring refused;
    if (refuse_read_only(target_, refused)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return settle_failure(err, refused);
    }
    // The file the road read or the user agreed to replace, and no other, is replaced:
    // another program's file put in its place meanwhile stays.
    const std::optional<DiskStamp>& expected = rule_.expected();
    const bool there = path_attribute_bits(target_) != INVALID_FILE_ATTRIBUTES;
    if (!rule_.own() && expected && there && !still_as_stamped(target_, *expected, refused)) {
        if (held_by_another_program(target_)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return settle_failure(err, L"移动临时文件到目标失败：文件正被其他程序使用: " + target_);
        }
        SetLastError(ERROR_FILE_INVALID);
        if (rule_.chosen() || refused == kUncheckableText)
            return settle_failure(err, std::wstring(kNameTakenText) + L": " + target_, true);
        return settle_failure(err, refused + L": " + target_, true);
    }
    // Only the program's own file is moved over whatever holds its name; any other takes a
    // name nothing holds only while nothing does.
    const bool replace = rule_.own() || (expected && there);
    if (!move_into_place(temp_, target_, replace)) {
        const DWORD error = GetLastError();
        if (!replace && name_held(error))
            return settle_failure(err, std::wstring(kNameTakenText) + L": " + target_, true);
        std::wstring cause;
        if (held_by_another_program(target_))
            cause = L"移动临时文件到目标失败：文件正被其他程序使用: " + target_;
        else
            cause = replace_failure_message(target_, error, L"移动临时文件到目标失败");
        SetLastError(error);
        return settle_failure(err, cause);
    }
    placed_ = target_;
    temp_.clear();
    note_.reset();
    return true;
}

bool Placement::finish_at_free_name(std::wstring& err) {
    // Each name is taken by a move that replaces nothing: a writer that took a name meanwhile
    // (another conversion, another program) keeps it, and the next number is tried.
    DWORD error = ERROR_SUCCESS;
    const std::wstring name = first_free_name(target_, false, [this, &error](const std::wstring& candidate) {
        if (!rule_.fits(candidate)) {
            error = ERROR_FILE_EXISTS;
            return true;
        }
        if (move_into_place(temp_, candidate, false)) return false;
        error = GetLastError();
        // Taken by a file, or by a folder (access is denied for those): try the next.
        if (name_held(error)) return true;
        if (error == ERROR_ACCESS_DENIED && path_attribute_bits(candidate) != INVALID_FILE_ATTRIBUTES)
            return true;
        return false;  // any other cause ends the search; error holds it
    }, rule_.first_number());
    if (name.empty() || file_exists(temp_)) {
        SetLastError(error);
        if (name_held(error)) return settle_failure(err, std::wstring(kNameTakenText) + L": " + name_, true);
        return settle_failure(err, replace_failure_message(name_, error, L"无法创建目标文件"));
    }
    placed_ = name;
    rule_.tell_placed(name);
    temp_.clear();
    note_.reset();
    return true;
}

void Placement::abandon() { take_back(file_, temp_, note_); }

bool place_bytes(const std::wstring& path, const PlaceRule& rule, const uint8_t* data, size_t length,
                 std::wstring& err) {
    Placement place(path, rule);
    if (!place.create(err)) return false;
    if (!append_to_file(place.file(), data, length)) {
        const DWORD error = GetLastError();
        err = write_failure_message(path, error);
        place.abandon();
        SetLastError(error);
        return false;
    }
    return place.finish(err);
}

namespace {

// By the verbatim path: a file named like a device, or ending in a dot or a space, is written
// under that name, never to the device or to another file.
HANDLE create_for_write(const std::wstring& path, DWORD disposition) {
    return CreateFileW(verbatim_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

bool name_taken_error(unsigned long error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

ExtractedFile::ExtractedFile() = default;

ExtractedFile::~ExtractedFile() { abandon(); }

bool ExtractedFile::open(const std::wstring& path, uint64_t size, ExistingFile existing) {
    abandon();
    path_ = path;
    existing_ = existing;
    replaces_ = false;
    // Taken only when nothing is there: no moment in which the user's file is cut.
    const auto in_place = [this] {
        file_.reset(create_for_write(path_, CREATE_NEW));
        if (file_) written_ = path_;
        return static_cast<bool>(file_);
    };
    if (size <= kExtractInPlaceLimit) {
        if (in_place()) return true;
        const DWORD error = GetLastError();
        if (!name_taken_error(error)) return false;
        // Found free, taken since: what took it is not ours to replace.
        if (existing == ExistingFile::keep) {
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
    }
    // A small file comes here only when the name is held; a large one always does.
    replaces_ = existing == ExistingFile::replace && file_exists(path);
    if (existing == ExistingFile::replace && is_read_only_file(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    for (const std::wstring& temp : {temp_name_beside(path), short_temp_name_beside(path)}) {
        note_ = std::make_unique<TempFileNote>(temp);
        file_.reset(create_for_write(temp, CREATE_ALWAYS));
        if (file_) {
            written_ = temp;
            return true;
        }
        const DWORD error = GetLastError();
        note_.reset();
        SetLastError(error);
    }
    // No temporary name fits beside it (a path near the length limit): a name nothing holds
    // is still written straight, as a small file is.
    const DWORD error = GetLastError();
    if (size > kExtractInPlaceLimit && !file_exists(path) && in_place()) return true;
    SetLastError(error);
    return false;
}

bool ExtractedFile::write(const uint8_t* data, size_t length) {
    if (!file_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        const size_t left = length - done;
        const DWORD request = static_cast<DWORD>(left < kIoChunk ? left : kIoChunk);
        DWORD written = 0;
        if (!WriteFile(file_.get(), data + done, request, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

bool ExtractedFile::finish() {
    if (!file_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    file_.close();
    return settle();
}

bool ExtractedFile::finish_under(const std::wstring& path) {
    // Only a whole file kept beside a name taken at finish moves on to another.
    if (file_ || written_.empty() || written_ == path_) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    path_ = path;
    return settle();
}

bool ExtractedFile::settle() {
    const bool replace = existing_ == ExistingFile::replace;
    if (written_ != path_ && !move_into_place(written_, path_, replace)) {
        DWORD error = GetLastError();
        if (!replace && (name_taken_error(error) || path_attribute_bits(path_) != INVALID_FILE_ATTRIBUTES)) {
            // The name was taken since it was found free: the taker keeps it, the whole file
            // waits beside it for another.
            SetLastError(ERROR_FILE_EXISTS);
            return false;
        }
        abandon();
        SetLastError(error);
        return false;
    }
    written_.clear();
    note_.reset();
    return true;
}

void ExtractedFile::abandon() { take_back(file_, written_, note_); }

}  // namespace rez
