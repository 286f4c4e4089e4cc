// The preview thread: one at a time, taking only the latest request, reading the entry's
// bytes through its own handle and decoding them, then handing the result to a message-only
// window of the interface thread.
#include "app/browser/preview_job.h"

#include <objbase.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "app/browser/preview_pane.h"
#include "app/common/window_helpers.h"
#include "archive/text/text_fit.h"
#include "archive/util.h"
#include "decode/text_decode.h"

namespace rezui {

PreviewJobHooks preview_job_hooks;

namespace {

constexpr UINT WM_PREVIEW_READY = WM_APP + 1;  // to the receiver; the result waits in the worker
constexpr wchar_t kReceiverClass[] = L"QuarvelPreviewReceiver";

struct Job {
    uint64_t generation = 0;
    PreviewRequest request;
    PreviewJobHooks hooks;
};

// Shared by the interface thread and the preview thread; each holds its own reference, so
// neither outlives it whichever ends first.
struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::unique_ptr<Job> waiting;            // under lock
    std::unique_ptr<PreviewResult> finished;  // under lock
    uint64_t finished_generation = 0;        // under lock
    HWND receiver = nullptr;                 // under lock; posted to only while set
    std::atomic<uint64_t> wanted{0};         // the generation the interface waits for; 0: none
    std::atomic<bool> ending{false};
};

// Interface thread only.
std::shared_ptr<Worker> worker;
HWND receiver = nullptr;
uint64_t last_generation = 0;

}  // namespace

bool read_preview_bytes(const std::string& name, const rez::Entry& e, const rez::RezFile& reader,
                        std::vector<uint8_t>& bytes, uint64_t& whole_size, std::wstring& err) {
    const uint64_t wanted = preview_read_size(name, e.size);
    if (wanted < e.size) {
        // An LZMA frame in the head is decoded from the head: what the preview shows of it
        // lies in about as many stored bytes.
        if (!reader.read_entry_head(e, static_cast<size_t>(wanted), bytes, err)) return false;
        whole_size = bytes.size() < wanted ? bytes.size() : e.size;
        return true;
    }
    if (!reader.read_entry_data(e, bytes, err)) return false;
    whole_size = bytes.size();
    return true;
}

namespace {

// The preview of one request, or null once it is no longer wanted.
std::unique_ptr<PreviewResult> make_preview(const Job& job, const std::function<bool()>& wanted) {
    if (!wanted()) return nullptr;
    auto result = std::make_unique<PreviewResult>();
    const PreviewRequest& r = job.request;
    result->name = r.name;
    result->ext = r.entry.ext;
    std::vector<uint8_t> bytes;
    uint64_t whole_size = 0;
    const bool read = read_preview_bytes(r.name, r.entry, r.reader, bytes, whole_size, result->error);
    if (job.hooks.step) job.hooks.step(r.name, PreviewStep::kPreviewRead);
    if (!wanted()) return nullptr;
    if (!read) return result;
    result->read_ok = true;
    if (job.hooks.step) job.hooks.step(r.name, PreviewStep::kPreviewDecoding);
    result->preview = build_entry_head_preview(r.name, bytes, whole_size);
    if (!wanted()) return nullptr;
    if (rez::iequals_ascii(r.entry.ext, "CSV")) {
        OptionalTextPair decoded = whole_size > bytes.size() ? decode_text_head(bytes.data(), bytes.size())
                                                             : decode_text_auto(bytes.data(), bytes.size());
        if (decoded) result->csv_text = std::move(decoded->first);
    }
    // Made here, off the interface thread: a head of tabs or marks grows several times over
    // in the making, which took a loaded machine most of a second.
    if (!result->preview.is_image) result->shown_text = rez::box_text(rez::from_utf8(to_crlf(result->preview.text)));
    return wanted() ? std::move(result) : nullptr;
}

void run(std::shared_ptr<Worker> w) {
    // The imaging component is a COM object: this thread needs an apartment of its own.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock<std::mutex> g(w->lock);
            w->wake.wait(g, [&] { return w->ending.load() || w->waiting; });
            if (w->ending.load()) break;
            job = std::move(w->waiting);
        }
        const uint64_t generation = job->generation;
        auto wanted = [&] { return !w->ending.load() && w->wanted.load() == generation; };
        std::unique_ptr<PreviewResult> result;
        try {
            result = make_preview(*job, wanted);
        } catch (const std::exception&) {
            // Out of memory while reading or converting: told as a failed read.
            result = std::make_unique<PreviewResult>();
            result->name = job->request.name;
            result->error = L"读取资源数据失败";
        }
        bool handed = false;
        if (result) {
            std::lock_guard<std::mutex> g(w->lock);
            if (wanted() && w->receiver) {
                w->finished = std::move(result);
                w->finished_generation = generation;
                handed = PostMessageW(w->receiver, WM_PREVIEW_READY, 0, 0) != FALSE;
            }
        }
        if (job->hooks.step)
            job->hooks.step(job->request.name, handed ? PreviewStep::kPreviewHandedBack : PreviewStep::kPreviewDropped);
    }
    if (com) CoUninitialize();
}

LRESULT CALLBACK receiver_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PREVIEW_READY) return DefWindowProcW(window, message, wparam, lparam);
    if (!worker) return 0;
    std::unique_ptr<PreviewResult> result;
    {
        std::lock_guard<std::mutex> g(worker->lock);
        // A result of an earlier request may arrive after a later one was asked: dropped.
        if (worker->finished && worker->finished_generation == worker->wanted.load()) {
            result = std::move(worker->finished);
            worker->wanted.store(0);
        }
    }
    if (result) show_preview_result(*result);
    return 0;
}

}  // namespace

void start_preview_job(PreviewRequest request) {
    if (!receiver) receiver = make_message_window(kReceiverClass, receiver_proc);
    if (!worker) {
        worker = std::make_shared<Worker>();
        std::thread(run, worker).detach();
    }
    auto job = std::make_unique<Job>();
    job->generation = ++last_generation;
    job->request = std::move(request);
    job->hooks = preview_job_hooks;
    {
        std::lock_guard<std::mutex> g(worker->lock);
        worker->receiver = receiver;
        worker->wanted.store(job->generation);
        worker->finished.reset();
        worker->waiting = std::move(job);
    }
    worker->wake.notify_one();
}

void cancel_preview_job() {
    if (!worker) return;
    std::lock_guard<std::mutex> g(worker->lock);
    worker->wanted.store(0);
    worker->waiting.reset();
    worker->finished.reset();
}

void end_preview_jobs() {
    if (worker) {
        {
            std::lock_guard<std::mutex> g(worker->lock);
            worker->wanted.store(0);
            worker->ending.store(true);
            worker->receiver = nullptr;
            worker->waiting.reset();
            worker->finished.reset();
        }
        worker->wake.notify_one();
        worker.reset();
    }
    if (receiver) DestroyWindow(receiver);
    receiver = nullptr;
}

bool preview_pending() { return worker && worker->wanted.load() != 0; }

}  // namespace rezui
