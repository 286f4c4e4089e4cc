// What the flush before a finished file's move costs: a REZ archive rewritten whole (opened,
// every folder loaded, saved over itself) and a folder of many files packed into a new REZ,
// each timed as the program runs it (through the placement, flush included), then a file of
// the output's size written the same way and timed apart from its flush (FlushFileBuffers
// right after the write, as the placement does it). Prints figures only.
// Usage: flush_bench rewrite <archive.rez> | pack <folder> <new.rez>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/place/disk_stamp.h"
#include "archive/place/replace_file.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

uint64_t size_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa)) return 0;
    return (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow;
}

// A file of bytes written beside path, as a placement writes its file: the write's seconds
// and the flush's, then removed.
bool write_then_flush(const std::wstring& path, uint64_t bytes, double& write_s, double& flush_s) {
    const std::wstring scratch = path + L".flushbench";
    HANDLE h = CreateFileW(scratch.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<uint8_t> buf(4u << 20);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    auto t0 = Clock::now();
    bool ok = true;
    for (uint64_t done = 0; ok && done < bytes;) {
        const DWORD n = static_cast<DWORD>(std::min<uint64_t>(buf.size(), bytes - done));
        DWORD put = 0;
        ok = WriteFile(h, buf.data(), n, &put, nullptr) && put == n;
        done += n;
    }
    write_s = seconds_since(t0);
    t0 = Clock::now();
    ok = ok && FlushFileBuffers(h);
    flush_s = seconds_since(t0);
    CloseHandle(h);
    DeleteFileW(scratch.c_str());
    return ok;
}

void line(const char* step, double secs, uint64_t bytes) {
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("%-34s %9.3f s  %10.1f MiB/s\n", step, secs, secs > 0 ? mib / secs : 0.0);
    std::fflush(stdout);
}

int fail(const char* step, const std::wstring& err) {
    std::printf("%s failed: %s\n", step, rez::to_utf8(err).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: flush_bench rewrite <archive.rez> | pack <folder> <new.rez>\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::wstring err;
    std::wstring output;
    double job_s = 0;
    if (mode == "rewrite") {
        output = rez::from_utf8(argv[2]);
        rez::RezFile m;
        if (!rez::RezFile::open(output, m, err)) return fail("open", err);
        std::wstring lerr;
        if (!m.load_all_directories(lerr, {}) || !lerr.empty()) return fail("load", lerr);
        const auto t0 = Clock::now();
        if (!m.save(output, err)) return fail("rewrite", err);
        job_s = seconds_since(t0);
        line("rewrite (placement, with flush)", job_s, size_of(output));
    } else if (mode == "pack" && argc >= 4) {
        const std::wstring folder = rez::from_utf8(argv[2]);
        output = rez::from_utf8(argv[3]);
        DeleteFileW(output.c_str());
        rez::PackPlan plan;
        const auto t0 = Clock::now();
        if (!rez::pack_sources({folder}, output, rez::PlaceRule::as_found(rez::stamp_name(output)), rez::PackOptions{},
                               rez::PackControl{}, plan, err))
            return fail("pack", err);
        job_s = seconds_since(t0);
        line("pack (placement, with flush)", job_s, size_of(output));
    } else {
        std::printf("unknown mode\n");
        return 2;
    }
    const uint64_t bytes = size_of(output);
    double write_s = 0, flush_s = 0;
    if (!write_then_flush(output, bytes, write_s, flush_s)) return fail("write and flush", L"");
    line("same size written, no flush", write_s, bytes);
    line("its FlushFileBuffers", flush_s, bytes);
    std::printf("flush share of the job: %.1f %%\n", job_s > 0 ? 100.0 * flush_s / job_s : 0.0);
    return 0;
}
