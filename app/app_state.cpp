#include "app/app_state.h"

#include "archive/place/open_archive_check.h"

namespace rezui {

AppState app;

int side_panel_width = 300;
bool splitter_dragging = false;
std::atomic<bool> task_running{false};
bool archive_unlocked = false;
bool headless = false;
std::atomic<std::shared_ptr<OpenPwdRequest>> pending_password_request;
HWND current_modeless_dialog = nullptr;

namespace {

// Every road of the archive library that reads or writes a file by its path asks about the
// archive open in the main window through this.
const rez::RezFile* window_archive() { return app.archive_loaded ? &app.archive : nullptr; }
[[maybe_unused]] const bool window_archive_known = (rez::set_open_archive_source(window_archive), true);

}  // namespace

}  // namespace rezui
