/*
 * Holds the name rules the extraction planner works with: folding case and trimming trailing dots
 * and spaces as Windows does, numbered twin names, why two names collide, and the texts listing
 * names and blocked folders. first_free_name asks a caller-supplied taken() about each candidate,
 * so one search serves both in-run names and plain disk checks.
 */
#include "archive/extract/extract_names.h"

#include <windows.h>

#include <algorithm>

#include "archive/rez/rez_model.h"

namespace rez {

namespace {

// Names listed in a note or a failure; the rest is counted.
constexpr size_t kNamesShown = 10;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring file_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::wstring with_slashes(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'\\') c = L'/';
    return text;
}

// A member whose last name component holds nothing but spaces has no name of its own.
bool is_nameless(const std::wstring& member) {
    return file_part(member).find_first_not_of(L" \t") == std::wstring::npos;
}

}  // namespace

std::wstring twin_reason(const std::wstring& later, const std::wstring& earlier) {
    // Tests run from the plainest difference to the widest. Whatever passes none of them can only
    // differ by characters replaced as forbidden. Example: "A.txt " against "a.txt" fails the
    // case-only test (the space is still there) and the trim-only test, and matches once both are
    // applied.
    if (is_nameless(later)) return L"名称为空";
    if (later == earlier) return L"名称相同";
    const std::wstring a = with_slashes(later), b = with_slashes(earlier);
    if (a == b) return L"名称仅路径分隔符不同";
    const std::wstring trimmed_a = windows_path_form(a), trimmed_b = windows_path_form(b);
    const bool case_only = fold_name_case(a) == fold_name_case(b);
    if (case_only) return L"名称仅大小写不同";
    if (trimmed_a == trimmed_b) return L"名称仅末尾的点或空格不同";
    if (fold_name_case(trimmed_a) == fold_name_case(trimmed_b)) return L"名称仅大小写及末尾的点或空格不同";
    return L"名称中 Windows 不允许的字符替换后相同";
}

std::wstring listed_names(const std::vector<std::wstring>& items) {
    std::wstring text;
    // Shows at most kNamesShown names and appends a marker when more were given. An empty list
    // gives empty text.
    for (size_t i = 0; i < items.size() && i < kNamesShown; ++i) text += (i ? L"、" : L"") + items[i];
    if (items.size() > kNamesShown) text += L" 等";
    return text;
}

std::wstring fold_name_case(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring out(text.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    // If the mapping fails, the text is used unfolded. out was sized to the input, and n cuts it
    // to the length actually written.
    if (n <= 0) return text;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::wstring windows_path_form(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    size_t start = 0;
    // start may reach path.size(), so a trailing separator yields a last, empty component.
    // Example: "a. /b..c " becomes "a/b..c".
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        size_t keep = end;
        while (keep > start && (path[keep - 1] == L'.' || path[keep - 1] == L' ')) --keep;
        // "." and ".." (and the other names of dots and spaces alone) are left for the
        // path checks to judge; so is an empty component.
        if (keep == start) keep = end;
        out.append(path, start, keep - start);
        if (end == path.size()) break;
        out += path[end];
        start = end + 1;
    }
    return out;
}

std::wstring numbered_file_name(const std::wstring& name, int n, bool folder) {
    const std::wstring number = L" (" + std::to_wstring(n) + L")";
    const size_t dot = folder ? std::wstring::npos : name.rfind(L'.');
    // A leading dot is not an extension, so ".config" becomes ".config (2)". "a.tar.gz" splits at
    // its last dot into "a.tar (2).gz".
    if (dot == std::wstring::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

std::wstring first_free_name(const std::wstring& path, bool folder,
                             const std::function<bool(const std::wstring&)>& taken, int first, int* next) {
    if (!taken(path)) return path;
    const size_t cut = path.find_last_of(L"\\/");
    const std::wstring parent = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    // With next, the search resumes at *next (never below first), and *next moves past the number
    // returned. The bare path is still asked first on each call.
    for (int n = next ? std::max(*next, first) : first; n <= kLastFreeNumber; ++n) {
        std::wstring candidate = parent + numbered_file_name(name, n, folder);
        if (taken(candidate)) continue;
        if (next) *next = n + 1;
        return candidate;
    }
    if (next) *next = kLastFreeNumber + 1;
    return std::wstring();
}

std::wstring blocked_folders_text(const std::vector<BlockedFolder>& blocked, size_t first) {
    std::wstring text;
    for (size_t i = first; i < blocked.size(); ++i) {
        const BlockedFolder& b = blocked[i];
        if (!text.empty()) text += L"；";
        text += L"无法创建目录: " + b.folder + (b.file_there ? L"（已有同名文件）" : L"");
        if (!b.members.empty())
            text += L"，" + std::to_wstring(b.members.size()) + L" 个文件未解压: " + listed_names(b.members);
    }
    return text;
}

}  // namespace rez
