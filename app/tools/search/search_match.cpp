/*
 * Decides whether an archive entry matches a search query and gathers the matching entries of a
 * folder tree into SearchResult rows. collect_search_matches walks the tree depth first, builds
 * each entry's backslash path and hands each file to entry_matches. entry_matches tries the name,
 * the name with extension, the type and then the id, each through text_matches. Matching is either
 * a substring or whole-field equality, lowercased with towlower unless case-sensitive, and
 * search_size_text formats the size column.
 */
#include "app/tools/search/search_match.h"

#include <cwchar>
#include <cwctype>

#include "archive/util.h"

namespace rezui {

namespace {

std::wstring lowered(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = static_cast<wchar_t>(towlower(c));
    return out;
}

// The keyword read completely as an unsigned decimal number of at most 32 bits.
bool keyword_number(const std::wstring& keyword, unsigned long long& value) {
    // wcstoull takes a sign and leading blanks. "0012" gives 12 and "12a" fails, while "-1" wraps
    // past 32 bits and fails.
    if (keyword.empty()) return false;
    const wchar_t* start = keyword.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    value = wcstoull(start, &end, 10);
    if (end == start || *end != L'\0' || errno == ERANGE) return false;
    return value <= 0xFFFFFFFFull;
}

}  // namespace

std::wstring trim_trailing_blanks(const std::wstring& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    return text.substr(0, end);
}

bool text_matches(const std::wstring& field, const std::wstring& keyword, bool case_sensitive, bool whole_word) {
    // An empty keyword therefore finds nothing.
    if (field.empty() || keyword.empty()) return false;
    const std::wstring f = case_sensitive ? field : lowered(field);
    const std::wstring k = case_sensitive ? keyword : lowered(keyword);
    // whole_word compares the whole field: "icon" matches "icon" but not "icon.png".
    return whole_word ? f == k : f.find(k) != std::wstring::npos;
}

bool entry_matches(const rez::Entry& entry, const SearchQuery& q) {
    if (entry.is_dir || entry.hidden) return false;
    auto test = [&q](const std::wstring& field) {
        return text_matches(field, q.keyword, q.case_sensitive, q.whole_word);
    };
    if (q.search_name && (test(rez::from_utf8(entry.name)) || test(rez::from_utf8(entry.name_with_ext()))))
        return true;
    if (q.search_type && !entry.ext.empty() && test(rez::from_utf8(entry.ext))) return true;
    if (!q.search_id) return false;
    unsigned long long number = 0;
    // A number finds its own id even when typed with leading zeros or a sign (0012, +12);
    // otherwise the id's digits are searched like any text.
    if (keyword_number(q.keyword, number) && number == entry.id) return true;
    // As text, "12" also finds ids 112 and 1200.
    return test(std::to_wstring(entry.id));
}

std::wstring search_size_text(uint64_t s) {
    wchar_t buf[64] = {};
    // 1023 gives "1023 B", and 1536 gives "1.5 KB".
    if (s < 1024) return std::to_wstring(s) + L" B";
    if (s < 1048576u)
        swprintf(buf, 64, L"%.1f KB", s / 1024.0);
    else if (s < 1073741824u)
        swprintf(buf, 64, L"%.2f MB", s / 1048576.0);
    else
        swprintf(buf, 64, L"%.2f GB", s / 1073741824.0);
    return buf;
}

void collect_search_matches(const rez::Entry& dir, const std::wstring& prefix, const SearchQuery& query,
                            const std::wstring& source, std::vector<SearchResult>& out) {
    for (const rez::Entry& child : dir.children) {
        // A hidden folder is skipped with everything below it.
        if (child.hidden) continue;
        const std::wstring own = rez::from_utf8(child.name);
        // The top level has no prefix, so there is no leading backslash: prefix "ui" with child
        // "ok" gives "ui\ok".
        const std::wstring path = prefix.empty() ? own : prefix + L"\\" + own;
        if (child.is_dir) {
            collect_search_matches(child, path, query, source, out);
            continue;
        }
        if (!entry_matches(child, query)) continue;
        out.push_back({rez::from_utf8(child.name_with_ext()), rez::from_utf8(child.ext), std::to_wstring(child.id),
                       search_size_text(child.size), path, source});
    }
}

}  // namespace rezui
