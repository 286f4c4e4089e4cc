/*
 * Checks one entry's bytes against the MD5 digest its record notes. Folders, files still on disk
 * and ZIP/7z members are read whole through the archive's reader. Entries stored in the REZ file
 * are read from it one job chunk at a time and hashed as they come, with the step callback asked
 * between chunks so the caller can stop the check.
 */
#include "archive/entry_check.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <vector>

#include "archive/crypto.h"
#include "archive/job_chunk.h"
#include "archive/rez_internal.h"

namespace rez {

namespace {

constexpr const wchar_t* kReadFailed = L"读取资源数据失败";
constexpr const wchar_t* kDigestDiffers = L"数据已损坏：与记录的 MD5 摘要不符";

// The digest the entry's record notes, upper-cased; empty when it notes none.
std::string noted_digest(const Entry& e) {
    // Only 32 hex characters count as a digest. Any other length or a non-hex character means none
    // is noted, and the streamed check then passes once every byte has been read.
    if (!e.reserved || e.reserved->size() != 32) return "";
    std::string noted(e.reserved->begin(), e.reserved->end());
    for (char& c : noted) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return noted;
}

}  // namespace

EntryCheck check_entry_data(const RezFile& archive, const Entry& e, std::wstring& err, const CheckStepFn& step) {
    // Bytes still on disk or in a ZIP/7z member are read by their own readers, whole.
    if (e.is_dir || (e.source_path && e.pos == 0) || e.member) {
        std::vector<uint8_t> data;
        if (!archive.read_entry_data(e, data, err)) return EntryCheck::failed;
        if (data.size() != e.size) {
            err = kReadFailed;
            return EntryCheck::failed;
        }
        if (!data_matches_record(e, data)) {
            err = kDigestDiffers;
            return EntryCheck::failed;
        }
        return EntryCheck::passed;
    }
    FileHandle file = detail::open_for_read(archive.path);
    if (!file) {
        err = L"无法打开资源包";
        return EntryCheck::failed;
    }
    // A stretch reaching past the end of the file fails before anything is read.
    if (e.pos + e.size > detail::file_length(file)) {
        err = kReadFailed;
        return EntryCheck::failed;
    }
    const size_t chunk = job_chunk_bytes();
    std::vector<uint8_t> buf;
    try {
        // The buffer holds one job chunk at most and at least one byte. A bad_alloc on a large
        // chunk is reported as a read failure.
        buf.resize(static_cast<size_t>(std::min<uint64_t>(chunk, std::max<uint32_t>(e.size, 1))));
    } catch (const std::bad_alloc&) {
        err = kReadFailed;
        return EntryCheck::failed;
    }
    Md5 md5;
    uint64_t done = 0;
    while (done < e.size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), e.size - done));
        if (!detail::read_exact_at(file, e.pos + done, buf.data(), n)) {
            err = kReadFailed;
            return EntryCheck::failed;
        }
        md5.update(buf.data(), n);
        done += n;
        // The step is never called after the last chunk, so a one-chunk entry cannot be stopped. A
        // stop returns stopped and leaves err untouched.
        if (done < e.size && step && !step(done)) return EntryCheck::stopped;
    }
    const std::string noted = noted_digest(e);
    if (!noted.empty() && md5.hex() != noted) {
        err = kDigestDiffers;
        return EntryCheck::failed;
    }
    return EntryCheck::passed;
}

}  // namespace rez
