#include "archive/extract/member_names.h"

#include <unordered_set>

#include "archive/extract/extract_names.h"
#include "archive/util.h"

namespace rez {
namespace {

// The archive's file name without its last extension; a name that is all extension
// (".7z") keeps it whole without the dot.
std::wstring archive_stem(const std::wstring& archive_path) {
    const size_t cut = archive_path.find_last_of(L"\\/");
    std::wstring name = cut == std::wstring::npos ? archive_path : archive_path.substr(cut + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    while (!name.empty() && name.front() == L'.') name.erase(name.begin());
    return name.empty() ? L"unnamed" : name;
}

// The key under which Windows finds a name at the top of the extraction folder.
std::wstring top_key(const std::string& listed) {
    const size_t start = listed.find_first_not_of("/\\");
    if (start == std::string::npos) return {};
    const size_t end = listed.find_first_of("/\\", start);
    return fold_name_case(windows_path_form(from_utf8(listed.substr(start, end - start))));
}

}  // namespace

std::wstring shown_member_name(const std::string& name) { return from_utf8(without_control_bytes(name)); }

std::wstring member_name_for_message(const std::string& name) {
    constexpr size_t kKept = 40;
    const std::wstring wide = shown_member_name(name);
    if (wide.size() <= 2 * kKept + 1) return wide;
    size_t head = kKept, tail = wide.size() - kKept;
    // Never split a surrogate pair.
    if (wide[head - 1] >= 0xD800 && wide[head - 1] <= 0xDBFF) --head;
    if (wide[tail] >= 0xDC00 && wide[tail] <= 0xDFFF) --tail;
    return wide.substr(0, head) + L"…" + wide.substr(tail);
}

size_t member_path_depth(const std::string& name) {
    size_t depth = 0;
    bool in_name = false;
    for (char c : name) {
        const bool separator = c == '/' || c == '\\';
        if (!separator && !in_name) ++depth;
        in_name = !separator;
    }
    return depth;
}

std::wstring member_depth_refusal(const std::string& name) {
    if (member_path_depth(name) <= kMaxTreeDepth) return {};
    return L"压缩包中有成员的路径层级超过 " + std::to_wstring(kMaxTreeDepth) + L" 层，无法打开: " +
           member_name_for_message(name);
}

bool member_is_nameless(const std::string& listed_name, bool is_dir) {
    return !is_dir && listed_name.find_first_not_of("/\\") == std::string::npos;
}

void give_nameless_names(const std::wstring& archive_path, std::vector<std::string*>& names,
                         const std::vector<size_t>& nameless) {
    std::unordered_set<std::wstring> taken;
    std::vector<bool> unnamed(names.size(), false);
    for (size_t i : nameless) unnamed[i] = true;
    for (size_t i = 0; i < names.size(); ++i)
        if (!unnamed[i]) taken.insert(top_key(*names[i]));
    const std::wstring stem = archive_stem(archive_path);
    int n = 1;
    for (size_t i : nameless) {
        std::wstring name = stem;
        // The stem is a folder's kind of name: a number goes at its end, not before a dot in it.
        while (!taken.insert(fold_name_case(windows_path_form(name))).second)
            name = numbered_file_name(stem, ++n, true);
        *names[i] = to_utf8(name);
    }
}

}  // namespace rez
