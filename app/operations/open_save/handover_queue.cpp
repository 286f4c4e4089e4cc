#include "app/operations/open_save/handover_queue.h"

#include <deque>

#include "app/app_state.h"
#include "app/main_window/main_window.h"
#include "app/main_window/messages.h"
#include "app/main_window/task_ui.h"
#include "app/tools/pack/pack_dialog.h"
#include "app/common/window_helpers.h"

namespace rezui {
namespace {

struct Waiting {
    ULONG_PTR code;
    std::wstring text;
};

// Touched by the user-interface thread only.
std::deque<Waiting> waiting;
bool waiting_shown = false;
std::wstring last_note;  // what the status bar was last told about a waiting request
int holds = 0;
bool run_when_released = false;

}  // namespace

void queue_hand_over(ULONG_PTR code, const std::wstring& text, const std::wstring& what) {
    waiting.push_back({code, text});
    if (holds > 0) run_when_released = true;
    note_request_waits(what + L"：正在执行其他任务，已排队，当前任务结束后自动执行");
}

bool hand_over_waiting() { return !waiting.empty(); }

void note_request_waits(const std::wstring& note) {
    last_note = note;
    append_log(note);
    set_status_bar_text(note);
    show_waiting_requests();
}

void show_waiting_requests() {
    if (app.busy) return;
    const size_t count = waiting.size() + dialogs_waiting();
    if (count > 0) {
        set_progress(0, std::to_wstring(count) + L" 个请求等待中（当前窗口关闭或任务结束后自动执行）");
        waiting_shown = true;
    } else if (waiting_shown) {
        set_progress(0, L"就绪");
        // A note that something waits, not yet replaced by what ran since, is no longer true.
        if (status_part0() == last_note) set_status_bar_text(L"就绪");
        waiting_shown = false;
    }
}

void schedule_waiting_hand_over() {
    if (!waiting.empty() && app.main_window) PostMessageW(app.main_window, WM_RUN_HANDED_OVER, 0, 0);
}

void run_waiting_hand_over(HWND window) {
    // The job that ended has just said "就绪": what still waits is counted again.
    show_waiting_requests();
    if (holds > 0) {
        run_when_released = !waiting.empty();
        return;
    }
    if (app.busy || waiting.empty()) return;
    const Waiting next = std::move(waiting.front());
    waiting.pop_front();
    std::wstring payload = next.text;
    payload.push_back(L'\0');
    COPYDATASTRUCT cds{};
    cds.dwData = next.code;
    cds.cbData = static_cast<DWORD>(payload.size() * sizeof(wchar_t));
    cds.lpData = payload.data();
    on_copy_data(window, &cds);
    show_waiting_requests();
    // What it ran may have ended at once (an archive of another kind opened in place).
    if (!app.busy) schedule_waiting_hand_over();
}

HandOversHeld::HandOversHeld() { ++holds; }

HandOversHeld::~HandOversHeld() {
    if (--holds > 0 || !run_when_released) return;
    run_when_released = false;
    schedule_waiting_hand_over();
}

bool hand_overs_held() { return holds > 0; }

}  // namespace rezui
