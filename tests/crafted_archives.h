// Archives written byte by byte, for shapes no writer makes on purpose: names nested
// thousands of folders deep, central records that share one member's data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/codecs/crc32.h"
#include "archive/util.h"

namespace qvltest {

struct CraftedMember {
    std::string name;  // as stored ("/" separated, UTF-8)
    std::string data;
};

inline void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A ZIP of stored members with UTF-8 names; `shared` more central records list the first
// member's local record again, under names of their own ("dup1", "dup2", ...).
inline std::vector<uint8_t> crafted_zip(const std::vector<CraftedMember>& members, size_t shared = 0) {
    std::vector<uint8_t> out, central;
    std::vector<uint64_t> local_at;
    auto record = [](std::vector<uint8_t>& to, const CraftedMember& m, bool is_central, uint64_t local) {
        put_le(to, is_central ? 0x02014B50 : 0x04034B50, 4);
        if (is_central) put_le(to, 20, 2);
        put_le(to, 20, 2);      // version needed
        put_le(to, 0x0800, 2);  // UTF-8 names
        put_le(to, 0, 2);       // stored
        put_le(to, 0, 4);       // time and date
        put_le(to, rez::crc32(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size()), 4);
        put_le(to, m.data.size(), 4);
        put_le(to, m.data.size(), 4);
        put_le(to, m.name.size(), 2);
        put_le(to, 0, 2);  // extra
        if (is_central) {
            put_le(to, 0, 2);  // comment
            put_le(to, 0, 2);  // disk
            put_le(to, 0, 2);  // internal attributes
            put_le(to, 0, 4);  // external attributes
            put_le(to, local, 4);
        }
        to.insert(to.end(), m.name.begin(), m.name.end());
    };
    for (const CraftedMember& m : members) {
        local_at.push_back(out.size());
        record(out, m, false, 0);
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    for (size_t i = 0; i < members.size(); ++i) record(central, members[i], true, local_at[i]);
    for (size_t k = 1; k <= shared && !members.empty(); ++k) {
        CraftedMember twin = members[0];
        twin.name = "dup" + std::to_string(k);
        record(central, twin, true, local_at[0]);
    }
    const uint64_t central_at = out.size();
    const uint64_t count = members.size() + (members.empty() ? 0 : shared);
    out.insert(out.end(), central.begin(), central.end());
    put_le(out, 0x06054B50, 4);
    put_le(out, 0, 4);  // disks
    put_le(out, count, 2);
    put_le(out, count, 2);
    put_le(out, central.size(), 4);
    put_le(out, central_at, 4);
    put_le(out, 0, 2);
    return out;
}

// A 7z number: the leading one bits of the first byte count the little-endian bytes after it.
inline void put_7z_number(std::vector<uint8_t>& out, uint64_t v) {
    int extra = 0;
    while (extra < 8 && v >= (uint64_t{1} << (7 * (extra + 1)))) extra++;
    if (extra == 8) {
        out.push_back(0xFF);
    } else {
        out.push_back(static_cast<uint8_t>((0xFF00u >> extra) & 0xFF) | static_cast<uint8_t>(v >> (8 * extra)));
    }
    for (int i = 0; i < extra; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 7z file: the packed streams, then the header begun in h finished with the names of its
// files (ASCII, property 0x11) and its ends, behind a start header holding both CRCs.
inline std::vector<uint8_t> sealed_7z(const std::vector<uint8_t>& packed, std::vector<uint8_t> h,
                                      const std::vector<std::string>& names) {
    std::vector<uint8_t> utf16 = {0x00};
    for (const std::string& n : names) {
        for (char c : n) utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
        utf16.insert(utf16.end(), {0, 0});
    }
    h.push_back(0x11);
    put_7z_number(h, utf16.size());
    h.insert(h.end(), utf16.begin(), utf16.end());
    h.insert(h.end(), {0x00, 0x00});  // ends of FilesInfo and Header

    std::vector<uint8_t> file = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
    file.resize(32, 0);
    const uint64_t fields[2] = {packed.size(), h.size()};
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < 8; i++) file[12 + 8 * f + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
    rez::store_u32le(file.data() + 28, rez::crc32(h.data(), h.size()));
    rez::store_u32le(file.data() + 8, rez::crc32(file.data() + 12, 20));
    file.insert(file.end(), packed.begin(), packed.end());
    file.insert(file.end(), h.begin(), h.end());
    return file;
}

// A 7z with a plain header and one Copy folder holding the members (each at least a byte),
// names as given (ASCII).
inline std::vector<uint8_t> crafted_7z(const std::vector<CraftedMember>& members) {
    std::vector<uint8_t> packed;
    for (const CraftedMember& m : members) packed.insert(packed.end(), m.data.begin(), m.data.end());
    std::vector<uint8_t> h = {0x01, 0x04, 0x06};  // Header, MainStreamsInfo, PackInfo
    put_7z_number(h, 0);
    put_7z_number(h, 1);
    h.push_back(0x09);
    put_7z_number(h, packed.size());
    h.push_back(0x00);
    h.insert(h.end(), {0x07, 0x0B, 0x01, 0x00});  // UnpackInfo, Folder, one, not external
    h.insert(h.end(), {0x01, 0x01, 0x00});        // one coder: Copy
    h.push_back(0x0C);
    put_7z_number(h, packed.size());
    h.push_back(0x00);
    h.insert(h.end(), {0x08, 0x0D});  // SubStreamsInfo, NumUnpackStream
    put_7z_number(h, members.size());
    if (members.size() > 1) {
        h.push_back(0x09);
        for (size_t i = 0; i + 1 < members.size(); ++i) put_7z_number(h, members[i].data.size());
    }
    h.insert(h.end(), {0x00, 0x00});  // ends of SubStreamsInfo and MainStreamsInfo
    h.push_back(0x05);
    put_7z_number(h, members.size());
    std::vector<std::string> names;
    for (const CraftedMember& m : members) names.push_back(m.name);
    return sealed_7z(packed, h, names);
}

// "a/" repeated, then a file name: a member path of `names` names.
inline std::string nested_name(size_t names, const std::string& folder = "a", const std::string& file = "f.txt") {
    std::string out;
    for (size_t i = 1; i < names; ++i) out += folder + "/";
    return out + file;
}

}  // namespace qvltest
