#include "app/operations/rewrites/work_folder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "archive/pack/packer.h"
#include "archive/files/remove_tree.h"
#include "archive/rez/rez_model.h"
#include "archive/files/temp_note.h"
#include "archive/util.h"

namespace rezui {

namespace {

// Folders made by this process so far; with the process id it keeps names apart.
std::atomic<unsigned> work_folder_counter{0};

}  // namespace

WorkFolder::WorkFolder(const std::wstring& tag) {
    const std::wstring base = rez::work_folder_name(tag) + L"_";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring candidate = base + std::to_wstring(work_folder_counter.fetch_add(1));
        // Noted first, so that a run killed at any point leaves nothing no later start takes.
        auto note = std::make_unique<rez::TempFileNote>(candidate, rez::TempKind::folder);
        // Only a folder this call creates is used: one that is already there may hold files.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            note_ = std::move(note);
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
}

WorkFolder::~WorkFolder() {
    if (!path_.empty()) rez::remove_tree(path_);
}

namespace {

// The items of plan from first on (their paths with cut bytes of their head taken off), as
// collect_folder_items gives them.
void plan_items(const rez::PackPlan& plan, size_t first, size_t cut, const std::string& prefix,
                std::vector<rez::ArchiveItem>& items) {
    std::vector<bool> holds(plan.items.size(), false);
    for (const rez::PackItem& item : plan.items)
        if (item.parent != static_cast<size_t>(-1)) holds[item.parent] = true;
    for (size_t i = first; i < plan.items.size(); ++i) {
        const rez::PackItem& found = plan.items[i];
        const std::string path = found.path.substr(std::min(cut, found.path.size()));
        if (found.folder) {
            if (!holds[i]) items.push_back({prefix + path + "/", {}});
            continue;
        }
        rez::ArchiveItem item(prefix + path);
        item.file = found.disk;
        item.size = found.size;
        items.push_back(std::move(item));
    }
}

}  // namespace

bool collect_folder_items(const std::wstring& folder, const std::string& prefix, std::vector<rez::ArchiveItem>& items,
                          std::wstring& err) {
    // The one walk of the user's folders: links left out, depth counted from where the items
    // land in the archive.
    rez::PackPlan plan;
    const size_t depth = rez::split_archive_path(prefix).size();
    if (!rez::plan_folder_contents(folder, true, depth, plan, err)) return false;
    plan_items(plan, 0, 0, prefix, items);
    return true;
}

void walked_folder_items(const rez::PackPlan& walked, const std::string& prefix, std::vector<rez::ArchiveItem>& items) {
    if (walked.items.empty() || !walked.items.front().folder) return;
    plan_items(walked, 1, walked.items.front().path.size() + 1, prefix, items);
}

bool unpacked_under_own_names(const std::wstring& renamed, const std::wstring& outcome, std::wstring& err) {
    if (renamed.empty()) return true;
    err = L"源中有无法以原名写入 Windows 的文件（" + renamed + L"），" + outcome;
    return false;
}

}  // namespace rezui
