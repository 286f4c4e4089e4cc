#include "archive/files/temp_note.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "archive/files/remove_tree.h"

namespace rez {
namespace {

constexpr wchar_t kNotePrefix[] = L"qvl_tmpnote_";

std::atomic<unsigned> note_counter{0};

// Only the digits 0-9 that the ids are written with, not every character the platform
// counts as a digit.
bool all_digits(const std::wstring& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < L'0' || s[i] > L'9') return false;
    return true;
}

// The id written from `from` to `to` as this program writes one: up to 10 digits, no leading
// zero, a value an id can have; 0 otherwise.
unsigned long id_between(const std::wstring& s, size_t from, size_t to) {
    if (to - from > 10 || !all_digits(s, from, to) || (to - from > 1 && s[from] == L'0')) return 0;
    uint64_t id = 0;
    for (size_t i = from; i < to; ++i) id = id * 10 + static_cast<uint64_t>(s[i] - L'0');
    return id > 0xFFFFFFFFu ? 0 : static_cast<unsigned long>(id);
}

bool starts_with(const std::wstring& s, const std::wstring& prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::wstring& s, const std::wstring& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::wstring name_part(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Nothing, or "_<digits>", from `at` to the end.
bool counter_tail(const std::wstring& s, size_t at) {
    return at == s.size() || (s[at] == L'_' && all_digits(s, at + 1, s.size()));
}

struct Note {
    TempKind kind = TempKind::file;
    std::wstring item;
};

// "<kind>\n<item>" in UTF-16; a note of one line is the name of a file. Any other kind (an
// older program's note of an archive it kept aside) is no note of ours: what it names stays.
bool parse_note(const std::vector<uint8_t>& bytes, Note& out) {
    if (bytes.empty() || bytes.size() % 2 != 0) return false;
    std::wstring text(bytes.size() / 2, L'\0');
    memcpy(text.data(), bytes.data(), bytes.size());
    const size_t first = text.find(L'\n');
    if (first == std::wstring::npos) {
        out.item = text;
        return true;
    }
    if (first != 1) return false;
    out.kind = static_cast<TempKind>(text[0]);
    if (out.kind != TempKind::file && out.kind != TempKind::folder) return false;
    const size_t second = text.find(L'\n', first + 1);
    out.item = text.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
    return !out.item.empty();
}

bool read_handle(HANDLE h, std::vector<uint8_t>& out) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || size.QuadPart > 1 << 20) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return out.empty() || (ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size());
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Finishes what the ended writer of a note could not; true when nothing of it is left.
bool settle(const Note& note, unsigned long pid) {
    const std::wstring name = name_part(note.item);
    const DWORD attributes = GetFileAttributesW(note.item.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    const bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    bool folder = false;  // what the name says the item is
    switch (note.kind) {
    case TempKind::file:
        if (is_folder || !(is_temp_name_of(name, pid) || (work_item_owner(name, &folder) == pid && !folder)))
            return true;  // not ours
        break;
    case TempKind::folder:
        if (work_item_owner(name, &folder) != pid || !folder) return true;
        break;
    }
    // A file still held open by someone else stays, and so does its note.
    return remove_tree(note.item) || !exists(note.item);
}

}  // namespace

std::wstring temp_folder() {
    wchar_t buffer[520] = {};
    const DWORD n = GetTempPathW(520, buffer);
    std::wstring folder = n == 0 || n >= 520 ? L"C:\\Windows\\Temp\\" : std::wstring(buffer, n);
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

std::wstring temp_name_beside(const std::wstring& path) {
    return path + L".tmp_qvl_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetCurrentThreadId());
}

std::wstring work_folder_name(const std::wstring& tag) {
    return temp_folder() + L"qvl_" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
}

std::wstring sfx_archive_name() {
    return temp_folder() + L"rez_sfx_" + std::to_wstring(GetCurrentProcessId()) + L".rez";
}

std::wstring selftest_log_name() { return temp_folder() + L"qvl_selftest.log"; }

std::wstring sfx_proposed_folder_name() { return temp_folder() + L"MarrowindRez_Extract"; }

TempFileNote::TempFileNote(const std::wstring& item, TempKind kind) : item_(item) {
    const std::wstring base = temp_folder() + kNotePrefix + std::to_wstring(GetCurrentProcessId()) + L"_";
    std::wstring text(1, static_cast<wchar_t>(kind));
    text += L'\n';
    text += item;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate = base + std::to_wstring(note_counter.fetch_add(1)) + L".txt";
        // Held open until the owner is done, readable by others but never removable by them:
        // a later start that cannot take the note hold of it knows its writer still runs.
        HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return;  // no note: the item is still removed by its owner when the job ends
        }
        DWORD written = 0;
        const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (WriteFile(h, text.data(), bytes, &written, nullptr) && written == bytes) {
            handle_ = h;
            note_ = candidate;
        } else {
            CloseHandle(h);
            DeleteFileW(candidate.c_str());
        }
        return;
    }
}

TempFileNote::~TempFileNote() {
    if (!handle_) return;
    // Often ends a failed write: the caller's reason (a full disk) must outlive the clean-up.
    const DWORD error = GetLastError();
    // An item its owner could not remove keeps its note: the next start takes both. A note
    // that goes is marked for deletion while still held, so that no start ever finds it
    // unheld beside an item that is not temporary any more (a kept archive).
    const bool remove = kept_ || !exists(item_);
    FILE_DISPOSITION_INFO gone{TRUE};
    const bool removed = remove && SetFileInformationByHandle(handle_, FileDispositionInfo, &gone, sizeof(gone));
    CloseHandle(handle_);
    if (remove && !removed) DeleteFileW(note_.c_str());
    SetLastError(error);
}

bool is_temp_name_of(const std::wstring& file_name, unsigned long pid) {
    const std::wstring mark = L".tmp_qvl_" + std::to_wstring(pid);
    const size_t at = file_name.rfind(mark);
    if (at == std::wstring::npos || at == 0) return false;
    return counter_tail(file_name, at + mark.size());
}

unsigned long work_item_owner(const std::wstring& file_name, bool* folder) {
    const std::wstring& name = file_name;
    size_t id_start = 0;
    std::wstring stem;  // the name up to its counter's end
    if (starts_with(name, L"rez_sfx_") && ends_with(name, L".rez")) {
        id_start = 8;
        stem = name.substr(0, name.size() - 4);
    } else if (starts_with(name, L"qvl_")) {
        size_t at = 4;
        while (at < name.size() && name[at] >= L'a' && name[at] <= L'z') ++at;
        if (at == 4 || at >= name.size() || name[at] != L'_') return 0;
        id_start = at + 1;
        stem = name;
    } else {
        return 0;
    }
    const size_t id_end = std::min(stem.find(L'_', id_start), stem.size());
    if (!counter_tail(stem, id_end)) return 0;
    if (folder) *folder = stem.size() == name.size();
    return id_between(stem, id_start, id_end);
}

unsigned long note_owner_id(const std::wstring& file_name) {
    const size_t start = sizeof(kNotePrefix) / sizeof(wchar_t) - 1;
    if (!starts_with(file_name, kNotePrefix) || !ends_with(file_name, L".txt")) return 0;
    const size_t cut = file_name.find(L'_', start);
    if (cut == std::wstring::npos || cut - start > 10 || !all_digits(file_name, start, cut) ||
        !all_digits(file_name, cut + 1, file_name.size() - 4))
        return 0;
    return std::wcstoul(file_name.substr(start, cut - start).c_str(), nullptr, 10);
}

bool note_is_live(const std::wstring& note_path) {
    HANDLE h = CreateFileW(note_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

std::wstring noted_item(const std::wstring& note_path) {
    HANDLE h = CreateFileW(note_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return L"";
    std::vector<uint8_t> bytes;
    Note note;
    const bool ok = read_handle(h, bytes) && parse_note(bytes, note);
    CloseHandle(h);
    return ok ? note.item : L"";
}

bool clear_stale_note(const std::wstring& note_path) {
    const unsigned long pid = note_owner_id(name_part(note_path));
    if (pid == 0) return false;
    // Taken whole: a note its writer still holds cannot be opened this way, and two starts
    // cleaning at once never both act on one note.
    HANDLE h = CreateFileW(note_path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<uint8_t> bytes;
    Note note;
    bool settled = true;
    if (read_handle(h, bytes) && parse_note(bytes, note)) settled = settle(note, pid);
    if (settled) {
        FILE_DISPOSITION_INFO gone{TRUE};
        settled = SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof(gone)) != FALSE;
    }
    CloseHandle(h);
    return settled;
}

void clear_stale_notes(const std::wstring& folder_in) {
    std::wstring folder = folder_in.empty() ? temp_folder() : folder_in;
    if (folder.back() != L'\\') folder += L'\\';
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + kNotePrefix + L"*.txt").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> notes;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && note_owner_id(fd.cFileName) != 0)
            notes.push_back(folder + fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    for (const std::wstring& note : notes) clear_stale_note(note);
}

}  // namespace rez
