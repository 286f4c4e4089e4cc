// Whole-archive jobs on the open REZ archive: save and extract everything. Each runs on a
// tracked worker (app/operations/open_save/job_workers.h) that reads rezui::app.archive while the busy state keeps
// every other command away from it, and ends with one posted TaskResult.
#include "app/operations/open_save/rez_jobs.h"

#include "app/app_state.h"
#include "app/operations/extraction/entry_extract.h"
#include "app/operations/open_save/open_archive.h"
#include "app/main_window/task_ui.h"
#include "app/operations/rewrites/member_model_save.h"
#include "app/common/window_helpers.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "app/operations/rewrites/zip_7z_rewrite.h"
#include "app/operations/open_save/job_workers.h"
#include "archive/place/open_archive_check.h"

namespace rezui {

namespace {

}  // namespace

void save_archive() {
    if (!app.archive_loaded || app.busy) return;
    if (!app.archive.path.empty()) {
        start_save(app.archive.path);
        return;
    }
    static const wchar_t filter[] = L"REZ 资源包 (*.rez)\0*.rez\0\0";
    std::wstring chosen = pick_save_file(app.main_window, filter, L"另存为", L"new.rez");
    if (chosen.empty()) return;
    start_save(chosen);
}

void start_save(const std::wstring& path) {
    if (app.busy || !app.archive_loaded) return;
    // The REZ writer never puts REZ bytes into a .zip or .7z: those are written by the
    // ZIP/7z rewrite, which first needs the password that reads the model's archive.
    if (is_zip_or_7z_path(path) && !member_model_save_may_start(app.archive.path)) return;
    // What the save may replace is fixed now, as the user chose: the open archive as the
    // window read it, or the name as it is at this moment (the file the user agreed to
    // replace, or nothing), never what another program puts there while the save runs.
    const rez::PlaceRule rule = rez::place_over_archive(path);
    begin_busy();
    set_progress(0, L"正在保存...");
    start_worker([path, rule] { save_worker(path, rule); });
}

bool save_rez_model(rez::RezFile& model, const std::wstring& path, std::wstring& err) {
    return save_rez_model(model, path, std::nullopt, err);
}

bool save_rez_model(rez::RezFile& model, const std::wstring& path, const std::optional<rez::PlaceRule>& rule,
                    std::wstring& err) {
    if (!(rule ? model.save(path, *rule, err, post_progress) : model.save(path, err, post_progress))) return false;
    for (const std::string& damaged : model.kept_damaged)
        append_log(L"警告：" + rez::digest_failure(damaged) + L"（已按原样保存，原记录的 MD5 摘要保留不变）");
    return true;
}

void save_worker(const std::wstring& path, const rez::PlaceRule& rule) {
    post_outcome(TASK_SAVED, path, [&](std::wstring& err) {
        if (is_zip_or_7z_path(path)) return save_member_model(app.archive, path, rule, err);
        return save_rez_model(app.archive, path, rule, err);
    });
}

void extract_all() {
    if (is_zip_or_7z_open()) {
        extract_zip_7z({});
        return;
    }
    if (!app.archive_loaded || app.busy) return;
    std::wstring folder = pick_folder(app.main_window, L"选择解压目标文件夹");
    if (folder.empty()) return;
    append_log(L"开始解包到：" + folder);
    start_rez_extraction(folder, {});
}

void start_rez_extraction(const std::wstring& folder, const std::vector<EntryKey>& keys) {
    begin_busy();
    set_progress(0, L"正在解压...");
    start_worker([folder, keys] { extract_all_worker(folder, keys); });
}

void extract_all_worker(const std::wstring& folder, const std::vector<EntryKey>& keys) {
    post_outcome(TASK_EXTRACTED, folder, [&](std::wstring& err, TaskResult& result) {
        rez::ExtractRecord record;
        if (keys.empty())
            app.archive.extract("", folder, main_window_extract_control(), record);
        else
            record = extract_chosen_entries(keys, folder, main_window_extract_control(), true);
        return main_window_extract_end(record, err, &result, L"操作已取消");
    });
}

}  // namespace rezui
