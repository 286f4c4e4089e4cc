// How a job ended, told alike by every window that runs one (the pack and extract dialog, the
// wizard, the conversion, the main window and the self-extractors): finished, stopped by the
// user, or failed with its cause. A stopped or failed job never reads "完成" and never gets a
// full bar: the bar stays where the job got to, marked paused or in error.
// Header only and free of the main program's windows, so the self-extractor host uses it too.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace rezui {

enum class JobOutcome { finished, stopped, failed };

struct JobEnd {
    JobOutcome outcome = JobOutcome::finished;
    std::wstring cause;  // failed: what went wrong
};

inline JobEnd job_finished() { return {JobOutcome::finished, L""}; }
inline JobEnd job_stopped() { return {JobOutcome::stopped, L""}; }
inline JobEnd job_failed(const std::wstring& cause) {
    return {JobOutcome::failed, cause.empty() ? std::wstring(L"操作失败") : cause};
}

// The short word of a status text: "完成", "已终止" or "失败".
inline std::wstring job_end_word(const JobEnd& end) {
    switch (end.outcome) {
    case JobOutcome::finished: return L"完成";
    case JobOutcome::stopped: return L"已终止";
    default: return L"失败";
    }
}

// A status text: "完成", "已终止" or "失败：cause" (the cause's first line).
inline std::wstring job_end_status(const JobEnd& end) {
    if (end.outcome != JobOutcome::failed) return job_end_word(end);
    std::wstring cause = end.cause;
    const size_t cut = cause.find_first_of(L"\r\n");
    if (cut != std::wstring::npos) cause.resize(cut);
    return L"失败：" + cause;
}

// The log's last line for a job named what ("压缩", "解压", "转换"...), ending in "\r\n":
// "[完成] 压缩完成。", "[终止] 压缩已取消。" or "[失败] 压缩失败：cause". counts, when given
// ("已解压 a / b 个文件"), says how far the job got, as the main window's log does:
// "[终止] 解压已取消。已解压 3 / 20 个文件", "[失败] 解压失败：cause（已解压 3 / 20 个文件）".
inline std::wstring job_end_log_line(const JobEnd& end, const std::wstring& what, const std::wstring& counts = {}) {
    switch (end.outcome) {
    case JobOutcome::finished: return L"[完成] " + what + L"完成。" + counts + L"\r\n";
    case JobOutcome::stopped: return L"[终止] " + what + L"已取消。" + counts + L"\r\n";
    default: {
        std::wstring cause = end.cause;
        for (wchar_t& c : cause) {
            if (c == L'\r' || c == L'\n') c = L' ';
        }
        if (!counts.empty() && cause.find(counts) == std::wstring::npos) cause += L"（" + counts + L"）";
        return L"[失败] " + what + L"失败：" + cause + L"\r\n";
    }
    }
}

// The question before a running job is stopped (caption "终止确认"): what is kept and what
// is not. extension: the archive's a pack would write (".rez").
inline std::wstring job_stop_question(bool extracting, const std::wstring& extension) {
    return extracting ? L"确定要终止解压吗？\n终止后将保留已解压的文件。"
                      : L"确定要终止压缩吗？\n终止后将不写入 " + extension + L" 文件。";
}

// The colours of a bar that did not get to its end, for the controls that draw the bar's
// colour rather than its state (the classic look): red for a failed job, amber for a stopped
// one, as the themed look draws the error and paused states.
constexpr COLORREF kFailedBarColour = RGB(0xD0, 0x30, 0x30);
constexpr COLORREF kStoppedBarColour = RGB(0xD8, 0xA0, 0x20);

// The bar at the end: full only for a finished job; a stopped or failed one keeps its
// position, shown paused (stopped) or in error (failed), so that it never looks like a job
// still under way.
inline void show_job_end_bar(HWND bar, const JobEnd& end) {
    if (!bar) return;
    if (end.outcome == JobOutcome::finished) {
        SendMessageW(bar, PBM_SETSTATE, PBST_NORMAL, 0);
        SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(CLR_DEFAULT));
        SendMessageW(bar, PBM_SETPOS, 100, 0);
        return;
    }
    // A job that wrote its last byte and then failed (or was stopped) did not get to its end.
    const LRESULT high = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    if (high > 0 && SendMessageW(bar, PBM_GETPOS, 0, 0) >= high) SendMessageW(bar, PBM_SETPOS, high - 1, 0);
    const bool stopped = end.outcome == JobOutcome::stopped;
    SendMessageW(bar, PBM_SETSTATE, stopped ? PBST_PAUSED : PBST_ERROR, 0);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(stopped ? kStoppedBarColour : kFailedBarColour));
}

// A bar made ready for a new run after a stopped or failed one.
inline void reset_job_bar(HWND bar) {
    if (!bar) return;
    SendMessageW(bar, PBM_SETSTATE, PBST_NORMAL, 0);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(CLR_DEFAULT));
    SendMessageW(bar, PBM_SETPOS, 0, 0);
}

}  // namespace rezui
