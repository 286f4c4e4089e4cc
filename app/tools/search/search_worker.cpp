/*
 * Runs the search window's searches and its folder scan on detached threads and posts what they
 * produce back to the window as heap items that the window takes over. Each run carries a run id;
 * once search_run_id has moved past it, the run is stale, stops at its next check and frees what
 * it would have posted. Progress items pass a gate that lets at most one be unhandled and spaces
 * them at least 150 ms apart. A search of the open archive reads the request's snapshot; a list
 * search opens each archive in turn and records those it cannot read.
 */
#include "app/tools/search/search_worker.h"

#include <memory>
#include <thread>

#include "archive/pack/packer.h"
#include "archive/util.h"

namespace rezui {

std::atomic<uint32_t> search_run_id{0};

namespace {

// A run stays current only until a newer search start or the window's close bumps the shared id.
bool current(const SearchRequest& r) { return search_run_id.load() == r.run_id; }

std::wstring file_name_of(const std::wstring& path) {
    const size_t cut = path.rfind(L'\\');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// At most one progress item of a run is on its way, and a new one goes at most every
// 150 ms: a folder of many small archives would otherwise fill the window's queue faster than
// it draws, and its clicks would wait behind the backlog.
struct ProgressGate {
    // Shared with every posted item, whose destructor lowers it when the window deletes the item,
    // so the gate reopens only after the window has handled the previous one.
    std::shared_ptr<std::atomic<int>> in_flight = std::make_shared<std::atomic<int>>(0);
    DWORD last = 0;
    bool any = false;
    bool open() {
        const DWORD now = GetTickCount();
        // The unsigned subtraction keeps the gap right when GetTickCount wraps.
        if (in_flight->load() > 0 || (any && now - last < 150)) return false;
        last = now;
        any = true;
        return true;
    }
};

void post_progress(const SearchRequest& r, size_t i, size_t n, ProgressGate& gate) {
    if (!gate.open()) return;
    auto* item = new SearchProgress;
    gate.in_flight->fetch_add(1);
    item->in_flight = gate.in_flight;
    item->mode = r.mode;
    item->run_id = r.run_id;
    // Mode 2 maps archive i of n onto 33..100 of the bar: i=1, n=3 gives 1*67/3+33 = 55.3; other
    // modes send -1.
    item->percent = r.mode == 2 ? static_cast<double>(i) * 67.0 / static_cast<double>(n) + 33.0 : -1.0;
    item->text = L"正在搜索 (" + std::to_wstring(i + 1) + L"/" + std::to_wstring(n) + L")：" +
                 file_name_of(r.archives[i]) + L"...";
    // An item of a stale run or one that cannot be posted is deleted here, and its destructor
    // lowers in_flight so the gate does not stay shut.
    if (!IsWindow(r.dialog) || !current(r) ||
        !PostMessageW(r.dialog, WM_SEARCH_ITEM, 0, reinterpret_cast<LPARAM>(item)))
        delete item;
}

}  // namespace

void search_worker(SearchRequest* raw) {
    std::unique_ptr<SearchRequest> request(raw);
    const SearchRequest& r = *request;
    auto* outcome = new SearchOutcome;
    std::vector<SearchResult>* results = &outcome->hits;
    std::wstring err;
    // An empty archive list means the open archive, searched through the snapshot; a null snapshot
    // yields an empty outcome.
    if (r.archives.empty()) {
        if (r.snapshot) {
            r.snapshot->load_all_directories(err);
            if (current(r)) collect_search_matches(r.snapshot->root, L"", r.query, L"", *results);
        }
    } else {
        const size_t n = r.archives.size();
        ProgressGate gate;
        // The run id is checked before each archive, so a stale run stops between two archives.
        for (size_t i = 0; i < n && current(r); ++i) {
            post_progress(r, i, n, gate);
            rez::RezFile archive;
            err.clear();
            if (!rez::RezFile::open(r.archives[i], archive, err) || !archive.load_all_directories(err)) {
                // Recorded as "path：cause", with 无法读取 when the open gave no message.
                outcome->unreadable.push_back(r.archives[i] + L"：" + (err.empty() ? L"无法读取" : err));
                continue;
            }
            collect_search_matches(archive.root, L"", r.query, r.archives[i], *results);
        }
    }
    // Mode in the high 16 bits, the run id's low 16 bits below: mode 2, run 0x12345 gives 0x22345.
    const WPARAM wparam = (static_cast<WPARAM>(r.mode) << 16) | (r.run_id & 0xFFFF);
    // Once posted the window owns the outcome; a stale or undeliverable one is freed here.
    if (!current(r) || !IsWindow(r.dialog) ||
        !PostMessageW(r.dialog, WM_SEARCH_DONE, wparam, reinterpret_cast<LPARAM>(outcome)))
        delete outcome;
}

bool start_folder_scan(HWND dialog, uint32_t run_id, const std::wstring& folder) {
    try {
        // Captures copies, since the detached thread outlives this call.
        std::thread([dialog, run_id, folder] {
            auto outcome = std::make_unique<FolderScanOutcome>();
            outcome->run_id = run_id;
            SearchRequest r;
            r.mode = 2;
            r.run_id = run_id;
            r.dialog = dialog;
            ProgressGate gate;
            size_t looks = 0;
            rez::PackPlan plan;
            // The walk calls this callback as it goes and ends when it returns false, i.e. once
            // the run is stale; the shown count multiplies the calls by rez::kPackWalkLookEvery.
            const bool walked = rez::plan_pack({folder}, rez::PackFormat::zip, plan, outcome->err, [&] {
                ++looks;
                if (gate.open()) {
                    auto* item = new SearchProgress;
                    gate.in_flight->fetch_add(1);
                    item->in_flight = gate.in_flight;
                    item->mode = 2;
                    item->run_id = run_id;
                    item->text = L"正在扫描文件夹（已读取 " + std::to_wstring(looks * rez::kPackWalkLookEvery) + L" 项）...";
                    if (!current(r) || !PostMessageW(dialog, WM_SEARCH_ITEM, 0, reinterpret_cast<LPARAM>(item)))
                        delete item;
                }
                return current(r);
            });
            // A stale scan posts nothing.
            if (!current(r)) return;
            if (walked) {
                outcome->err.clear();
                for (const rez::PackItem& item : plan.items) {
                    const size_t dot = item.disk.rfind(L'.');
                    const size_t cut = item.disk.find_last_of(L"\\/");
                    // Skips folders, names without a dot and dots inside a folder name, as in
                    // C:\a.b\file, whose last dot comes before its last separator.
                    if (item.folder || dot == std::wstring::npos || (cut != std::wstring::npos && dot < cut)) continue;
                    // The extension is compared in ASCII lower case, so X.REZ matches too.
                    if (rez::to_lower_ascii(rez::to_utf8(item.disk.substr(dot + 1))) == "rez") outcome->found.push_back(item.disk);
                }
            }
            // The unique_ptr frees the outcome unless the post succeeded.
            if (PostMessageW(dialog, WM_SEARCH_SCANNED, 0, reinterpret_cast<LPARAM>(outcome.get()))) outcome.release();
        }).detach();
        return true;
    } catch (...) {
        // No thread could be created, so no scan runs.
        return false;
    }
}

void start_search_worker(SearchRequest* request) {
    try {
        std::thread(search_worker, request).detach();
    } catch (...) {
        // No thread took the request, so it is freed here.
        delete request;
    }
}

}  // namespace rezui
