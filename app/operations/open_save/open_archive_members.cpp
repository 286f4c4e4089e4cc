// Opening ZIP and 7z archives: list the members on a worker, turn the listing into the
// browsing model, ask for a 7z password when the listing needs one; and the password check
// that the ZIP/7z jobs share.
#include <windows.h>

#include <limits>
#include <thread>

#include "app/app_state.h"
#include "app/operations/open_save/open_archive.h"
#include "app/main_window/task_ui.h"
#include "app/operations/rewrites/zip_7z_jobs.h"
#include "archive/place/disk_stamp.h"
#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/util.h"
#include "archive/zip/zip_reader.h"

namespace rezui {

namespace {

std::string user_title_for(const std::wstring& path) { return "Archive: " + rez::file_name_utf8(path); }

bool relay_progress(int percent, const std::wstring& text) { return post_progress(percent, text); }

void finish_job(OpenJob* job, TaskResult* result) {
    post_task_result(result);
    delete job;
    task_running.store(false);
}

// What the readers do not read (a method, a kind of encryption, ZIP64) they refuse with
// "不支持": that is neither damage nor a password matter.
bool unsupported_failure(const std::wstring& err) { return err.find(L"不支持") != std::wstring::npos; }

// An archive without encrypted content cannot fail for a password: its failure is damage.
void classify(bool needs, const std::wstring& err, uint32_t* reason) {
    if (reason) *reason = unsupported_failure(err) ? 3 : needs ? 1 : 2;
}

}  // namespace

void run_member_open_job(OpenJob* job) {
    auto* result = new TaskResult;
    result->kind = TASK_OPENED;
    result->path = job->path;
    result->folder_to_show = job->folder_to_show;
    const bool same_archive = job->path == app.archive.path;
    rez::RezFile model(job->path);
    std::vector<ListedMember> members;
    bool is_zip = true;
    // Taken before the listing is read: a file changed after this, even while it is listed,
    // no longer matches, and every later read or write of it is refused.
    rez::DiskStamp stamp;
    if (rez::take_disk_stamp(job->path, stamp)) model.read_from = std::move(stamp);

    if (job->ext == "zip") {
        std::vector<rez::ZipEntry> entries;
        std::wstring comment;
        if (!rez::zip_list_entries(job->path, entries, comment, result->error)) {
            result->ok = false;
            finish_job(job, result);
            return;
        }
        model.comment = comment;
        for (const rez::ZipEntry& z : entries) {
            members.push_back({z.name, z.is_dir, z.encryption != 0, z.uncompressed_size});
            if (!z.is_dir && z.encryption != 0) model.members_locked = true;
        }
    } else if (job->ext == "7z") {
        is_zip = false;
        // 停止 reaches the search for a header behind a zeroed start header.
        const rez::SevenZipStop stopped = [] { return app.cancel.load(); };
        std::vector<rez::SevenZipEntry> entries;
        std::wstring comment;
        result->error.clear();
        if (!rez::sevenzip_list_entries(job->path, entries, comment, result->error, stopped)) {
            // Only an encrypted file list can fail for want of a password; anything else is
            // damage (or no 7z at all, or a method we lack), and a password would not help.
            if (app.cancel.load() || unsupported_failure(result->error) ||
                !rez::sevenzip_header_is_encrypted(job->path)) {
                result->ok = false;
                finish_job(job, result);
                return;
            }
            // A wrong answer is asked again, with the words and as many times as extraction
            // asks; a held password that fails is asked for plainly first.
            int wrong_answers = 0;  // typed into this open's prompts
            for (;;) {
                const bool typed = rez::get_current_password().empty();
                if (typed && !request_open_password(wrong_answers == 0 ? L"" : wrong_password_prompt(wrong_answers))) {
                    result->ok = false;
                    result->error = L"已取消打开（需要密码）";
                    finish_job(job, result);
                    return;
                }
                result->error.clear();
                if (rez::sevenzip_list_entries(job->path, entries, comment, result->error, stopped)) break;
                // Forget the wrong password so the next attempt asks again.
                rez::set_current_password(L"");
                if (app.cancel.load() || unsupported_failure(result->error) ||
                    (typed && wrong_answers + 1 >= kMaxPasswordPrompts)) {
                    result->ok = false;
                    if (!app.cancel.load() && !unsupported_failure(result->error))
                        result->error = L"密码错误，无法打开该 7z 归档。";
                    finish_job(job, result);
                    return;
                }
                if (typed) ++wrong_answers;
            }
        }
        if (!rez::get_current_password().empty()) archive_unlocked = true;
        else if (!same_archive) archive_unlocked = false;
        model.comment = comment;
        for (const rez::SevenZipEntry& z : entries) {
            members.push_back({z.name, z.is_dir, z.encrypted, z.size});
            if (z.encrypted) model.members_locked = true;
        }
        if (!model.members_locked) model.members_locked = rez::sevenzip_header_is_encrypted(job->path);
    } else {
        result->ok = false;
        result->error = L"不支持的归档格式";
        finish_job(job, result);
        return;
    }

    model.user_title = user_title_for(job->path);
    build_member_model(model, job->path, is_zip, members, is_zip ? app.uppercase_zip : app.uppercase_7z,
                       relay_progress);
    if (app.cancel.load()) {
        result->ok = false;
        result->error = L"操作已取消";
    } else {
        result->ok = true;
        result->error.clear();
        result->archive = std::make_shared<rez::RezFile>(std::move(model));
        if (is_zip && !same_archive) archive_unlocked = false;
    }
    finish_job(job, result);
}

bool verify_archive_password(const std::wstring& path, std::wstring& err, uint32_t* reason) {
    if (reason) *reason = 0;
    const std::string ext = archive_ext_lower(path);
    if (ext == "zip") {
        const bool needs = rez::zip_needs_password(path);
        std::vector<rez::ZipEntry> entries;
        std::wstring comment;
        if (!rez::zip_list_entries(path, entries, comment, err)) {
            classify(needs, err, reason);
            return false;
        }
        // Only a member the reader decodes can tell a right password from a wrong one; one
        // it cannot decode fails whatever is typed, and says why when it is read.
        const rez::ZipEntry* pick = nullptr;
        std::wstring unreadable;
        for (const rez::ZipEntry& z : entries)
            if (z.encryption != 0 && !z.is_dir && z.compressed_size > 0 && rez::zip_entry_readable(z, unreadable) &&
                (!pick || z.compressed_size < pick->compressed_size))
                pick = &z;
        if (!pick) return true;
        std::vector<uint8_t> data;
        if (rez::zip_extract_entry(path, *pick, data, err)) return true;
        classify(needs, err, reason);
        return false;
    }
    if (ext == "7z") {
        const bool needs = rez::sevenzip_needs_password(path);
        std::vector<rez::SevenZipEntry> entries;
        std::wstring comment;
        if (!rez::sevenzip_list_entries(path, entries, comment, err)) {
            // A listing fails for a password only when the file list is encrypted; any
            // other failure is damage, whatever the data folders hold.
            const bool locked_list = !unsupported_failure(err) && rez::sevenzip_header_is_encrypted(path);
            if (locked_list) err = L"该 7z 归档已加密，需要正确密码才能读取。";
            if (reason) *reason = locked_list ? 1 : unsupported_failure(err) ? 3 : 2;
            return false;
        }
        const rez::SevenZipEntry* pick = nullptr;
        for (const rez::SevenZipEntry& z : entries)
            if (z.encrypted && z.method_supported && !z.is_dir && z.size > 0 && (!pick || z.size < pick->size))
                pick = &z;
        if (!pick) return true;
        std::vector<uint8_t> data;
        if (rez::sevenzip_extract_entry(path, *pick, data, err)) return true;
        classify(needs, err, reason);
        return false;
    }
    return true;
}

void reopen_archive() {
    if (!is_zip_or_7z_open()) return;
    const std::wstring path = app.archive.path;
    const std::wstring folder = app.current_folder;
    open_zip_7z_again(path, folder);
}

}  // namespace rezui
