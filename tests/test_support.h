// Small helpers shared by the test programs: fixture folder, scratch folders, the names in a
// folder, a private temporary folder and whole files as bytes or text.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/util.h"

namespace qvltest {

// A host path (/work/...) as Wine sees it (Z:\work\...).
inline std::wstring host_to_windows(const std::string& host) {
    std::wstring out = L"Z:";
    for (char c : host) out += (c == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// The folder the fixture scripts fill (QVL_FIXTURES, set by ctest), without a trailing "\".
inline std::wstring fixture_dir() {
    const char* dir = std::getenv("QVL_FIXTURES");
    if (!dir || !*dir) return L"";
    std::string s = dir;
    if (s.size() > 1 && s[0] == '/') return host_to_windows(s);
    return std::wstring(s.begin(), s.end());
}

inline std::wstring fixture(const std::wstring& name) { return fixture_dir() + L"\\" + name; }

// A fresh empty folder under the temporary directory, removed when the object dies.
class ScratchDir {
public:
    // In the temporary folder, or in parent (with its trailing backslash) when given.
    explicit ScratchDir(const std::wstring& tag, const std::wstring& parent = {}) {
        wchar_t tmp[MAX_PATH + 1] = {};
        if (parent.empty()) GetTempPathW(MAX_PATH, tmp);
        path_ = (parent.empty() ? std::wstring(tmp) : parent) + L"qvltest_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount64());
        remove_tree(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchDir() { remove_tree(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

    static void remove_tree(const std::wstring& dir) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring n = fd.cFileName;
                if (n == L"." || n == L"..") continue;
                std::wstring p = dir + L"\\" + n;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(p);
                else {
                    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(p.c_str());
                }
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryW(dir.c_str());
    }

private:
    std::wstring path_;
};

// The names in a folder (without "." and ".."), sorted.
inline std::vector<std::wstring> folder_names(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") out.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

// Points the temporary folder at a folder of this test, so that what the program leaves there
// can be seen and parallel test processes do not meet (nor share one log).
struct PrivateTemp {
    ScratchDir dir;
    std::wstring saved;
    explicit PrivateTemp(const std::wstring& tag) : dir(tag) {
        wchar_t buf[1040] = {};
        GetEnvironmentVariableW(L"TMP", buf, 1040);
        saved = buf;
        SetEnvironmentVariableW(L"TMP", (dir.path() + L"\\").c_str());
    }
    ~PrivateTemp() { SetEnvironmentVariableW(L"TMP", saved.empty() ? nullptr : saved.c_str()); }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;

    // What the program left in it (its own items are named "qvl_..."), sorted.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        for (const std::wstring& n : folder_names(dir.path()))
            if (n.rfind(L"qvl_", 0) == 0) out.push_back(n);
        return out;
    }
};

// A whole file's bytes; empty when it cannot be read.
// A file or folder is there.
inline bool path_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::vector<uint8_t> bytes_of(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    rez::read_file(path, bytes);
    return bytes;
}

// A whole file as text; "<missing>" when it cannot be read, so a missing file never passes
// for an empty one.
inline std::string read_text(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!rez::read_file(path, bytes)) return "<missing>";
    return std::string(bytes.begin(), bytes.end());
}

// Every file below folder by its path as written on disk ('/' separated, case kept) with its
// content.
inline std::map<std::string, std::string> files_below(const std::wstring& folder, const std::string& prefix = "") {
    std::map<std::string, std::string> out;
    for (const std::wstring& name : folder_names(folder)) {
        const std::wstring path = folder + L"\\" + name;
        const std::string key = prefix + rez::to_utf8(name);
        if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
            out.merge(files_below(path, key + "/"));
        else
            out[key] = read_text(path);
    }
    return out;
}

// Writes the bytes as the file's whole content, made anew; false when it could not be written.
inline bool write_bytes(const std::wstring& path, const uint8_t* data, size_t length) {
    rez::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && rez::append_to_file(file, data, length);
}

// Writes text as the file's whole content; false when it could not be written.
[[nodiscard]] inline bool write_text(const std::wstring& path, const std::string& text) {
    return write_bytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The visible dialog (a message box included) of the calling thread, or null; one of
// `except` is passed over.
inline HWND visible_dialog_of_this_thread(const std::vector<HWND>& except = {}) {
    struct Search {
        const std::vector<HWND>& except;
        HWND found = nullptr;
    } search{except};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(out);
            wchar_t cls[16] = {};
            GetClassNameW(window, cls, 16);
            if (std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            for (HWND passed : s.except)
                if (passed == window) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Moves the real mouse to a point of the screen and clicks there (move, press, release; the
// left button unless right_button), when
// that point shows window: test windows of other processes on the same display may lie over
// it for a moment, and a disabled window is never what the point shows.
inline bool mouse_click_at(HWND window, POINT middle, bool right_button = false) {
    if (WindowFromPoint(middle) != window) return false;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT& i : input) {
        i.type = INPUT_MOUSE;
        i.mi.dx = middle.x * 65535 / (w - 1);
        i.mi.dy = middle.y * 65535 / (h - 1);
    }
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = (right_button ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN) | MOUSEEVENTF_ABSOLUTE;
    input[2].mi.dwFlags = (right_button ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP) | MOUSEEVENTF_ABSOLUTE;
    return SendInput(3, input, sizeof(INPUT)) == 3;
}

// The same at the middle of a control.
inline bool mouse_click(HWND control) {
    RECT r{};
    if (!control || !GetWindowRect(control, &r)) return false;
    return mouse_click_at(control, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// This test program started again as a child that runs the (disabled) cases `filter` names,
// with `variable` set to `value` and its temporary folder at `temp`: a writer to be killed
// part-way. The child is killed, if still running, when the object goes.
class ChildRun {
public:
    ChildRun(const std::wstring& filter, const wchar_t* variable, const std::wstring& value,
             const std::wstring& temp) {
        wchar_t own[1040] = {};
        if (!GetModuleFileNameW(nullptr, own, 1040)) return;
        std::wstring command =
            L"\"" + std::wstring(own) + L"\" --gtest_filter=" + filter + L" --gtest_also_run_disabled_tests";
        wchar_t saved_tmp[1040] = {};
        GetEnvironmentVariableW(L"TMP", saved_tmp, 1040);
        SetEnvironmentVariableW(L"TMP", (temp + L"\\").c_str());
        SetEnvironmentVariableW(variable, value.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Wine now and then fails a process creation on a loaded machine: tried a few times.
        for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
            if (attempt) Sleep(500);
            started_ = CreateProcessW(own, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process_) != FALSE;
        }
        SetEnvironmentVariableW(variable, nullptr);
        SetEnvironmentVariableW(L"TMP", saved_tmp[0] ? saved_tmp : nullptr);
    }
    ~ChildRun() {
        if (!started_) return;
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 30000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    bool started() const { return started_; }
    HANDLE process() const { return process_.hProcess; }
    DWORD id() const { return process_.dwProcessId; }
    // Kills the child and waits for it to be gone.
    bool kill() {
        return started_ && TerminateProcess(process_.hProcess, 9) &&
               WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

// A file of the given size whose bytes are never written (sparse where the disk allows), so
// a test can hold a file of gigabytes without writing them.
inline bool make_sized_file(const std::wstring& path, uint64_t size) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

}  // namespace qvltest
