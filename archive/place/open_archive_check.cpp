/*
 * Tells whether a path names the archive the window holds, by asking the source the window set and
 * comparing paths with same_file. same_file compares full paths ordinally regardless of case
 * first, then falls back to volume serial and file index. The model's read_from stamp decides both
 * whether the file is unchanged and what a whole-archive write may replace.
 */
#include "archive/place/open_archive_check.h"

#include <windows.h>

#include <atomic>

#include "archive/rez/rez_model.h"

namespace rez {

namespace {

// Atomic because job threads read it while the window's thread may set it.
std::atomic<OpenArchiveSource> open_source{nullptr};

// A model without a path matches no path.
const RezFile* open_model_at(const std::wstring& path) {
    const OpenArchiveSource source = open_source.load();
    const RezFile* model = source ? source() : nullptr;
    if (!model || model->path.empty() || !same_file(path, model->path)) return nullptr;
    return model;
}

// GetFullPathNameW returns the size it needs when the buffer is short, so a second try with that
// size succeeds. A failure compares the path as given.
std::wstring full_path(const std::wstring& path) {
    std::wstring buffer(1040, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD n =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return path;
        if (n < buffer.size()) return buffer.substr(0, n);
        buffer.resize(n);
    }
    return path;
}

bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 with backup semantics still opens folders and files other programs hold, enough to
    // read their identity.
    FileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &info);
}

}  // namespace

void set_open_archive_source(OpenArchiveSource source) { open_source.store(source); }

bool same_file(const std::wstring& a, const std::wstring& b) {
    const std::wstring fa = full_path(a), fb = full_path(b);
    if (CompareStringOrdinal(fa.c_str(), static_cast<int>(fa.size()), fb.c_str(), static_cast<int>(fb.size()),
                             TRUE) == CSTR_EQUAL)
        return true;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!file_identity(a, ia) || !file_identity(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

bool is_open_archive(const std::wstring& path) { return open_model_at(path) != nullptr; }

bool open_archive_unchanged(const std::wstring& path, std::wstring& err) {
    const RezFile* model = open_model_at(path);
    // A path that is not the open archive has nothing to refuse.
    return !model || model->unchanged_on_disk(err);
}

std::optional<DiskStamp> open_archive_stamp(const std::wstring& path) {
    const RezFile* model = open_model_at(path);
    if (!model) return std::nullopt;
    return model->read_from;
}

PlaceRule place_over_archive(const std::wstring& path) {
    const std::optional<DiskStamp> as_read = open_archive_stamp(path);
    return as_read ? PlaceRule::over(*as_read) : PlaceRule::as_found(stamp_name(path));
}

}  // namespace rez
