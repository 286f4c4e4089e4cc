// The preview's reading and decoding on a thread of its own: the interface thread asks for
// an entry's preview and goes on answering the user; the finished preview comes back by a
// posted message. Only the latest request counts: an earlier one still waiting is never
// started, one under way stops at its next step, and neither is ever shown.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/rez/rez_model.h"
#include "decode/preview.h"

namespace rezui {

// Test setting: told on the preview thread how far each request came, with the entry's name
// (a request may be held at kPreviewRead, before the thread looks whether it is still wanted).
enum class PreviewStep { kPreviewRead, kPreviewDecoding, kPreviewDropped, kPreviewHandedBack };
struct PreviewJobHooks {
    std::function<void(const std::string& name, PreviewStep step)> step;
};
extern PreviewJobHooks preview_job_hooks;

// What the preview thread needs of the open archive: one file record (a copy) and the
// archive file it lies in, with the stamp the model read it with; never the model itself,
// which the interface thread may replace at any time.
struct PreviewRequest {
    std::string name;  // the entry's shown name (name_with_ext)
    rez::Entry entry;
    rez::RezFile reader;
};

struct PreviewResult {
    std::string name;
    std::string ext;
    bool read_ok = false;
    std::wstring error;  // why the bytes could not be read
    EntryPreview preview;
    std::optional<std::string> csv_text;  // a CSV entry's text, decoded from its encoding
    std::wstring shown_text;              // the preview text as the text pane shows it (CR LF, rez::box_text)
};

// The bytes an entry's preview is made from (build_entry_head_preview): the whole entry, or
// for a large one only the head its preview shows, never more; whole_size is the entry's
// size, of which bytes may be the head.
bool read_preview_bytes(const std::string& name, const rez::Entry& entry, const rez::RezFile& reader,
                        std::vector<uint8_t>& bytes, uint64_t& whole_size, std::wstring& err);

// Hands the request to the preview thread (started when none runs); whatever was asked
// before is superseded. The result is handed to show_preview_result on this thread.
void start_preview_job(PreviewRequest request);
// Supersedes whatever waits or runs: its result is dropped.
void cancel_preview_job();
// The main window goes: supersedes everything and tells the thread to end once its current
// step is over. The thread holds its own share of what it uses, so it is left to end alone.
void end_preview_jobs();
// True from a request until its preview is shown, dropped or superseded without another.
bool preview_pending();

// Implemented by the preview pane: shows a finished preview (interface thread only).
void show_preview_result(const PreviewResult& result);

}  // namespace rezui
