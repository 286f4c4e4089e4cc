#include "app/tools/sfx/sfx_extract.h"

#include <windows.h>

#include "app/tools/sfx/sfx_shortcut.h"
#include "archive/extract/extract_run.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"

namespace rezui {

SfxExtractResult sfx_extract(const std::wstring& archive, const std::wstring& dest, const SfxConfig& config,
                             SfxRunControl* control) {
    SfxExtractResult result;
    rez::RezFile model;
    // The copy's own name says nothing: the layout is the one the builder carried over.
    const rez::RezLayout layout = config.archive_layout == "engine" ? rez::RezLayout::engine : rez::RezLayout::game;
    if (!rez::RezFile::open(archive, layout, model, result.error)) return result;
    rez::ExtractControl run;
    run.go_on = [control] {
        if (!control) return true;
        while (control->hold.load() && !control->stop.load()) Sleep(20);
        return !control->stop.load();
    };
    // The bar follows the bytes written; each member is one log line, keyed by the member
    // (two members of one name are two lines). A member is reported before, during (per chunk
    // of a large one) and after its writing: only the first says a line.
    const std::wstring* logged = nullptr;
    run.progress = [control, &logged](const rez::ExtractProgress& p) {
        if (!control) return;
        std::wstring text = p.member ? L"正在解压: " + *p.member : std::wstring();
        if (p.member && p.member != logged) {
            logged = p.member;
            control->feed.say(text);
        }
        control->feed.progress(p.percent(), std::move(text));
    };
    rez::ExtractRecord record;
    result.ok = model.extract("", dest, run, record);
    result.note = rez::extract_renamed_note(record);
    result.replaced = rez::extract_replaced_lines(record);
    if (!result.ok) {
        result.error = rez::extract_error_of(record);
        // A failure that came before the stop is how the run ended, not the stop.
        result.stopped = record.was_stopped() && record.failure().empty();
        return result;
    }
    result.error.clear();
    if (config.create_shortcut) {
        std::wstring target, work_dir;
        sfx_shortcut_target(dest, config, target, work_dir);
        create_desktop_shortcut(target, work_dir, sfx_shortcut_name(config.title), rez::from_utf8(config.description));
    }
    return result;
}

}  // namespace rezui
