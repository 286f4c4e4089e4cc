// Where the records of an archive keep their bytes. Each record owns its stretch of the
// file: two records naming the same stored bytes (a REZ directory listing one resource many
// times, ZIP central records sharing a local record) would have every extraction write the
// same data again under another name, a few bytes of directory standing for gigabytes. That
// is a damaged or forged directory, refused in every format. An empty stretch holds nothing
// to write twice, so empty members share nothing and are never refused for it; the same
// check keeps the REZ directory blocks apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace rez {

class SpanSet {
public:
    static constexpr size_t kApart = static_cast<size_t>(-1);

    // Notes [start, end) for the record `owner` and gives kApart, or, when it overlaps a
    // stretch noted before, gives that stretch's owner and notes nothing. An empty stretch
    // (end <= start) is not noted and meets nothing.
    size_t note(uint64_t start, uint64_t end, size_t owner);
    // Forgets the stretch that starts at start (a block that failed to parse is read again).
    void erase(uint64_t start) { spans_.erase(start); }
    void clear() { spans_.clear(); }
    size_t size() const { return spans_.size(); }

private:
    std::map<uint64_t, std::pair<uint64_t, size_t>> spans_;  // start -> (end, owner)
};

// The refusal of an archive whose records share stored bytes, naming both (as messages
// show names): what ("ZIP 头部错误") + "：条目的数据相互重叠（文件已损坏或被篡改）: a 与 b".
std::wstring shared_data_refusal(const std::wstring& what, const std::string& first,
                                 const std::string& second);

}  // namespace rez
