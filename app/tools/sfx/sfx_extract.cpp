#include "app/tools/sfx/sfx_extract.h"

#include <windows.h>

#include "app/tools/sfx/sfx_shortcut.h"
#include "archive/extract/extract_run.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"

namespace rezui {

SfxExtractResult sfx_extract(const std::wstring& archive, const std::wstring& dest, const SfxConfig& config,
                             SfxRunControl* control, const std::function<bool()>& tell) {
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
    // (two members of one name are two lines).
    run.progress = [control, &tell](const rez::ExtractProgress& p) {
        if (!control) return;
        if (control->progress.add(p.percent(), p.member ? L"正在解压: " + *p.member : L"",
                                  reinterpret_cast<uintptr_t>(p.member)) &&
            !(tell && tell()))
            control->progress.post_failed();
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
