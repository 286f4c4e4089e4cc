/*
 * Keeps one extraction run's record of the paths it writes, so that member names Windows takes for
 * one file end up as distinct files, and of the folders it could not make. claim_extract_path puts
 * each path in the form Windows writes (windows_path_form) and keys it by fold_name_case. The
 * first claim of a key keeps its name; each later one gets the first numbered name that is in
 * neither reserved nor taken, noted in renamed with a reason from twin_reason. make_extract_folder
 * and extract_folder_blocked share folders_clear as a cache and record blockers through
 * note_blocked, which sets last_blocked for note_unwritten_member. case_twins_note and
 * blocked_folders_text turn these records into messages, listing at most kNamesShown names each.
 */
#include "archive/extract_names.h"

#include <windows.h>

#include "archive/rez_model.h"

namespace rez {

namespace {

// Names listed in a note or a failure; the rest is counted.
constexpr size_t kNamesShown = 10;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring file_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// The key under which Windows finds the file path names.
std::wstring path_key(const std::wstring& path) { return fold_name_case(windows_path_form(path)); }

std::wstring with_slashes(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'\\') c = L'/';
    return text;
}

// A member whose last name component holds nothing but spaces has no name of its own.
bool is_nameless(const std::wstring& member) {
    // file_part cuts at the last separator, so both "dir/ " (a last part of one space) and "dir/"
    // (an empty last part) count as nameless.
    return file_part(member).find_first_not_of(L" \t") == std::wstring::npos;
}

}  // namespace

// The checks run from the narrowest difference to the widest, and the first that matches names the
// reason. For example, "A.txt" against "a.txt" fails the equality and slash tests, then folds to
// equal and gives 名称仅大小写不同. The last text is returned whenever no earlier comparison matched.
std::wstring twin_reason(const std::wstring& later, const std::wstring& earlier) {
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
    // Names past the first kNamesShown are dropped and stand only as the trailing " 等". Twelve
    // names show ten, joined by "、".
    for (size_t i = 0; i < items.size() && i < kNamesShown; ++i) text += (i ? L"、" : L"") + items[i];
    if (items.size() > kNamesShown) text += L" 等";
    return text;
}

namespace {

bool is_folder(const std::wstring& path, bool& exists) {
    const DWORD attr = GetFileAttributesW(path.c_str());
    exists = attr != INVALID_FILE_ATTRIBUTES;
    return exists && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring fold_name_case(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring out(text.size(), L'\0');
    // The invariant locale makes the upper-casing independent of the user's language settings.
    // When the call fails (n <= 0), the text comes back unchanged, so keys fall back to exact
    // comparison.
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n <= 0) return text;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::wstring windows_path_form(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    size_t start = 0;
    // `<=` together with the break lets a final empty component through, so "a/" stays "a/". For
    // example, "dir. /x.txt " becomes "dir/x.txt". A component such as ".." would trim to nothing,
    // so keep is reset and it stays whole.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        size_t keep = end;
        while (keep > start && (path[keep - 1] == L'.' || path[keep - 1] == L' ')) --keep;
        // "." and ".." (and the other names of dots and spaces alone) are left for the
        // path checks to judge; so is an empty component.
        if (keep == start) keep = end;
        out.append(path, start, keep - start);
        // The break comes after the last component is appended, so no separator is added past the
        // end.
        if (end == path.size()) break;
        out += path[end];
        start = end + 1;
    }
    return out;
}

std::wstring numbered_file_name(const std::wstring& name, int n, bool folder) {
    const std::wstring number = L" (" + std::to_wstring(n) + L")";
    const size_t dot = folder ? std::wstring::npos : name.rfind(L'.');
    // "a.b.txt" gives "a.b (2).txt", because rfind finds the last dot. ".gitignore" (dot at 0) and
    // any folder give ".gitignore (2)" or "name (2)".
    if (dot == std::wstring::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

// reserved is consulted only when numbered candidates are picked. A member's own path is still
// given to it whenever taken lacks it.
void reserve_extract_path(CaseTwinNames& names, const std::wstring& path) { names.reserved.insert(path_key(path)); }

std::wstring claim_extract_path(CaseTwinNames& names, const std::wstring& path, const std::wstring& member) {
    const std::wstring written = windows_path_form(path);
    // emplace keeps the first member on a key, so earlier->second is that member's archive name,
    // used for the reason.
    const auto [earlier, fresh] = names.taken.emplace(fold_name_case(written), member);
    if (fresh) return written;
    const std::wstring reason = twin_reason(member, earlier->second);
    const size_t cut = written.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? L"" : written.substr(0, cut + 1);
    const std::wstring name = cut == std::wstring::npos ? written : written.substr(cut + 1);
    // The count starts at 2 and skips keys in reserved or taken. With "dup.txt" taken and "dup
    // (2).txt" reserved, the twin gets "dup (3).txt". The candidate is recorded in taken with
    // itself as the value.
    for (int n = 2;; ++n) {
        const std::wstring candidate = folder + numbered_file_name(name, n);
        const std::wstring key = fold_name_case(candidate);
        if (names.reserved.count(key) || names.taken.count(key)) continue;
        names.taken.emplace(key, candidate);
        names.renamed.push_back({member, candidate, reason});
        return candidate;
    }
}

std::wstring case_twins_note(const CaseTwinNames& names) {
    // One sentence for each reason, in the order the reasons were first met.
    std::vector<std::wstring> reasons;
    for (const RenamedMember& r : names.renamed) {
        bool seen = false;
        for (const std::wstring& known : reasons) seen = seen || known == r.reason;
        if (!seen) reasons.push_back(r.reason);
    }
    std::wstring note;
    for (const std::wstring& reason : reasons) {
        std::vector<std::wstring> shown;
        for (const RenamedMember& r : names.renamed)
            if (r.reason == reason) shown.push_back(L"“" + r.named + L"” → " + file_part(r.written));
        if (!note.empty()) note += L"；";
        note += reason + L"，" + std::to_wstring(shown.size()) + L" 个文件已编号存入: " + listed_names(shown);
    }
    return note;
}

namespace {

// Notes member (when not empty) as not written because blocker could not be made a folder.
void note_blocked(CaseTwinNames& names, const std::wstring& blocker, bool file_there, const std::wstring& member) {
    const std::wstring blocker_key = fold_name_case(blocker);
    size_t at = 0;
    while (at < names.blocked.size() && fold_name_case(names.blocked[at].folder) != blocker_key) ++at;
    if (at == names.blocked.size()) names.blocked.push_back({blocker, file_there, {}});
    // last_blocked is set even when member is empty, so a later note_unwritten_member attaches to
    // this record.
    names.last_blocked = at;
    if (!member.empty()) names.blocked[at].members.push_back(member);
}

// The nearest path up from folder (itself included) that a file holds, on disk or written by
// the run; empty when the way is clear up to a folder that is there.
std::wstring file_in_the_way(const CaseTwinNames& names, const std::wstring& folder) {
    for (std::wstring up = folder;;) {
        // A file the run wrote is checked first, by the same folded key claim_extract_path stores.
        // Otherwise the disk decides: a folder there ends the walk as clear, and anything else
        // there is returned as the blocker.
        if (names.taken.count(fold_name_case(up))) return up;
        bool exists = false;
        const bool folder_there = is_folder(up, exists);
        if (exists) return folder_there ? L"" : up;
        const size_t cut = up.find_last_of(L"\\/");
        // The walk stops at a path with no separator left, or one that starts with it, and reports
        // the way as clear.
        if (cut == std::wstring::npos || cut == 0) return L"";
        up.resize(cut);
    }
}

}  // namespace

bool make_extract_folder(CaseTwinNames& names, const std::wstring& folder, const std::wstring& member) {
    const std::wstring form = windows_path_form(folder);
    const std::wstring key = fold_name_case(form);
    // A folder made or found clear once is not created again for later members.
    if (names.folders_clear.count(key)) return true;
    if (create_directories(form)) {
        names.folders_clear.insert(key);
        return true;
    }
    const std::wstring blocker = file_in_the_way(names, form);
    // When no file is found in the way, the folder itself is recorded with file_there false, so
    // its message lacks the 已有同名文件 suffix.
    note_blocked(names, blocker.empty() ? form : blocker, !blocker.empty(), member);
    return false;
}

bool extract_folder_blocked(CaseTwinNames& names, const std::wstring& folder, const std::wstring& member) {
    const std::wstring form = windows_path_form(folder);
    const std::wstring key = fold_name_case(form);
    if (names.folders_clear.count(key)) return false;
    const std::wstring blocker = file_in_the_way(names, form);
    if (blocker.empty()) {
        // The key entered here also makes a later make_extract_folder for this folder return true
        // without creating it, since such folders are made elsewhere.
        names.folders_clear.insert(key);
        return false;
    }
    note_blocked(names, blocker, true, member);
    return true;
}

void note_unwritten_member(CaseTwinNames& names, const std::wstring& member) {
    // Before any folder was blocked, blocked is empty and the member is not recorded.
    if (names.last_blocked < names.blocked.size()) names.blocked[names.last_blocked].members.push_back(member);
}

std::wstring blocked_folders_message(const CaseTwinNames& names, size_t first) {
    return blocked_folders_text(names.blocked, first);
}

std::wstring blocked_folders_text(const std::vector<BlockedFolder>& blocked, size_t first) {
    std::wstring text;
    // first lets a caller report only the records added after a point it noted.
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
