// The thumbnail thread: reads and decodes the textures that rows ask for, one after another,
// and hands their pixels to a message-only window of the interface thread, which alone adds
// them to the image lists and gives them to the rows.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/app_state.h"
#include "app/browser/browser.h"
#include "app/browser/list_icons.h"
#include "app/common/window_helpers.h"

namespace rezui {

namespace {

constexpr UINT WM_THUMBNAILS_READY = WM_APP + 1;  // to the receiver; the pixels wait in the worker
constexpr wchar_t kReceiverClass[] = L"QuarvelThumbnailReceiver";

struct Request {
    uint64_t generation = 0;
    std::wstring key;
    std::string name;
    std::wstring disk_path;
    std::optional<rez::Entry> entry;
    rez::RezFile reader;
};

struct Made {
    uint64_t generation = 0;
    std::wstring key;
    bool ok = false;
    std::vector<uint8_t> small, large;
};

// Shared by the interface thread and the thumbnail thread, each holding its own reference.
struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Request> waiting;  // under lock
    std::vector<Made> made;       // under lock
    HWND receiver = nullptr;      // under lock; posted to only while set
    std::atomic<uint64_t> generation{1};
    std::atomic<bool> ending{false};
};

// Interface thread only.
std::shared_ptr<Worker> worker;
HWND receiver = nullptr;
std::set<std::wstring> asked;  // keys asked and not yet answered

void run(std::shared_ptr<Worker> w) {
    // The imaging component is a COM object: this thread needs an apartment of its own.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    for (;;) {
        Request r;
        {
            std::unique_lock<std::mutex> g(w->lock);
            w->wake.wait(g, [&] { return w->ending.load() || !w->waiting.empty(); });
            if (w->ending.load()) break;
            r = std::move(w->waiting.front());
            w->waiting.pop_front();
        }
        if (r.generation != w->generation.load()) continue;
        Made m;
        m.generation = r.generation;
        m.key = r.key;
        try {
            m.ok = thumbnail_pixels(r.name, r.disk_path, r.entry ? &*r.entry : nullptr, r.reader, m.small, m.large);
        } catch (const std::exception&) {
            m.ok = false;  // out of memory: the row keeps its extension's icon
        }
        std::lock_guard<std::mutex> g(w->lock);
        if (m.generation != w->generation.load() || !w->receiver) continue;
        // One message for as many thumbnails as are made before the interface takes them.
        const bool first = w->made.empty();
        w->made.push_back(std::move(m));
        if (first) PostMessageW(w->receiver, WM_THUMBNAILS_READY, 0, 0);
    }
    if (com) CoUninitialize();
}

// The rows shown under each key.
std::multimap<std::wstring, ListRow*> shown_rows() {
    std::multimap<std::wstring, ListRow*> rows;
    for (size_t i = 0; i < list_next_row && i < list_rows.size(); ++i) {
        ListRow* row = list_rows[i];
        if (row && row->is_texture) rows.emplace(row->is_local ? row->local_path : row->key, row);
    }
    return rows;
}

void take_made() {
    if (!worker) return;
    std::vector<Made> made;
    {
        std::lock_guard<std::mutex> g(worker->lock);
        made.swap(worker->made);
    }
    const uint64_t generation = worker->generation.load();
    std::multimap<std::wstring, ListRow*> rows;
    bool rows_read = false, changed = false;
    for (const Made& m : made) {
        if (m.generation != generation) continue;
        asked.erase(m.key);
        // A failure is not remembered: the texture is tried again when its row is next shown.
        if (!m.ok) continue;
        const int index = add_thumbnail_icons(m.key, m.small, m.large);
        if (index < 0) continue;
        if (!rows_read) {
            rows = shown_rows();
            rows_read = true;
        }
        for (auto [it, end] = rows.equal_range(m.key); it != end; ++it) {
            it->second->icon = index;
            changed = true;
        }
    }
    // The list asks for the rows' images again as it draws them.
    if (changed && app.list_view) InvalidateRect(app.list_view, nullptr, FALSE);
}

LRESULT CALLBACK receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_THUMBNAILS_READY) return DefWindowProcW(window, message, wparam, lparam);
    take_made();
    return 0;
}

}  // namespace

void request_thumbnail(const std::wstring& cache_key, const std::string& name, const std::wstring& disk_path,
                       const rez::Entry* entry) {
    if (disk_path.empty() && !entry) return;
    if (!asked.insert(cache_key).second) return;  // already on its way
    if (!receiver) receiver = make_message_window(kReceiverClass, receiver_proc);
    if (!worker) {
        worker = std::make_shared<Worker>();
        std::thread(run, worker).detach();
    }
    Request r;
    r.generation = worker->generation.load();
    r.key = cache_key;
    r.name = name;
    r.disk_path = disk_path;
    if (entry) {
        r.entry = *entry;
        r.reader = rez::RezFile(app.archive.path);
        r.reader.read_from = app.archive.read_from;
    }
    {
        std::lock_guard<std::mutex> g(worker->lock);
        worker->receiver = receiver;
        worker->waiting.push_back(std::move(r));
    }
    worker->wake.notify_one();
}

void drop_thumbnail_requests() {
    asked.clear();
    if (!worker) return;
    std::lock_guard<std::mutex> g(worker->lock);
    ++worker->generation;
    worker->waiting.clear();
    worker->made.clear();
}

bool thumbnails_pending() { return !asked.empty(); }

void end_thumbnail_jobs() {
    asked.clear();
    if (worker) {
        {
            std::lock_guard<std::mutex> g(worker->lock);
            ++worker->generation;
            worker->ending.store(true);
            worker->receiver = nullptr;
            worker->waiting.clear();
            worker->made.clear();
        }
        worker->wake.notify_one();
        worker.reset();
    }
    if (receiver) DestroyWindow(receiver);
    receiver = nullptr;
}

}  // namespace rezui
