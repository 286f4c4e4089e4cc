// What the main window told of an extraction case (tests/extract_cases.h): the boxes shown
// (a warning or an error icon is a failure), the status text and the log lines added since
// the case began.
#pragma once

#include <string>

#include "extract_cases.h"
#include "main_window_fixture.h"

namespace h4test {

inline qvltest::RoadTold told_by_window(size_t log_from = 0) {
    qvltest::RoadTold told;
    for (const Box& box : boxes) {
        told.words += box.caption + L"\n" + box.text + L"\n";
        if (qvltest::said_done(box.caption) || qvltest::said_done(box.text)) told.done = true;
        const UINT icon = box.flags & MB_ICONMASK;
        if (icon == MB_ICONERROR || icon == MB_ICONWARNING) told.failure = true;
    }
    const std::wstring status = rezui::get_window_text(GetDlgItem(rezui::app.main_window, IDC_PROGRESS_TEXT));
    if (qvltest::said_done(status)) told.done = true;
    const std::wstring log = log_text();
    told.words += status + L"\n" + (log_from < log.size() ? log.substr(log_from) : L"");
    return told;
}

}  // namespace h4test
