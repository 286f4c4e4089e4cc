/*
 * Notes each record's byte stretch in a map ordered by start, so a new stretch is checked against
 * only its two neighbours; the refusal text names both records.
 */
#include "archive/data_spans.h"

#include <iterator>

#include "archive/extract/member_names.h"

namespace rez {

size_t SpanSet::note(uint64_t start, uint64_t end, size_t owner) {
    if (end <= start) return kApart;
    // Example: with [10,20) noted, [5,12) meets it as the next stretch and [15,30) meets it as the
    // one before.
    auto next = spans_.lower_bound(start);
    if (next != spans_.end() && next->first < end) return next->second.second;
    if (next != spans_.begin()) {
        const auto before = std::prev(next);
        if (before->second.first > start) return before->second.second;
    }
    spans_.emplace_hint(next, start, std::make_pair(end, owner));
    return kApart;
}

std::wstring shared_data_refusal(const std::wstring& what, const std::string& first,
                                 const std::string& second) {
    return what + L"：条目的数据相互重叠（文件已损坏或被篡改）: " + member_name_for_message(first) + L" 与 " +
           member_name_for_message(second);
}

}  // namespace rez
