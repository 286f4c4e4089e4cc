#include "archive/extract_names.h"

#include <windows.h>

namespace rez {

std::wstring fold_name_case(const std::wstring& text) {
    if (text.empty()) return text;
    std::wstring out(text.size(), L'\0');
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), static_cast<int>(text.size()),
                                out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n <= 0) return text;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::wstring numbered_file_name(const std::wstring& name, int n, bool folder) {
    const std::wstring number = L" (" + std::to_wstring(n) + L")";
    const size_t dot = folder ? std::wstring::npos : name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

void reserve_extract_path(CaseTwinNames& names, const std::wstring& path) {
    names.reserved.insert(fold_name_case(path));
}

std::wstring claim_extract_path(CaseTwinNames& names, const std::wstring& path) {
    if (names.taken.insert(fold_name_case(path)).second) return path;
    const size_t cut = path.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? L"" : path.substr(0, cut + 1);
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    for (int n = 2;; ++n) {
        const std::wstring candidate = folder + numbered_file_name(name, n);
        const std::wstring key = fold_name_case(candidate);
        if (names.reserved.count(key) || names.taken.count(key)) continue;
        names.taken.insert(key);
        names.renamed.emplace_back(path, candidate);
        return candidate;
    }
}

std::wstring case_twins_note(const CaseTwinNames& names) {
    if (names.renamed.empty()) return L"";
    auto file_part = [](const std::wstring& path) {
        const size_t cut = path.find_last_of(L"\\/");
        return cut == std::wstring::npos ? path : path.substr(cut + 1);
    };
    std::wstring shown;
    const size_t listed = names.renamed.size() < 3 ? names.renamed.size() : 3;
    for (size_t i = 0; i < listed; ++i)
        shown += (i ? L"、" : L"") + file_part(names.renamed[i].first) + L" → " + file_part(names.renamed[i].second);
    if (listed < names.renamed.size()) shown += L" 等";
    return L"名称仅大小写不同，" + std::to_wstring(names.renamed.size()) + L" 个文件已编号存入: " + shown;
}

}  // namespace rez
