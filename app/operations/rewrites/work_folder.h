// Folders on disk that a ZIP/7z job packs: a private temporary work folder that is always
// removed again, and the walk that turns a folder's files into archive items.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/files/temp_note.h"
#include "archive/pack/packer.h"
#include "archive/zip/zip_writer.h"

namespace rezui {

// A new, empty folder in the temporary directory ("qvl_<tag>_<pid>_<n>"), created for one
// job and removed with everything in it when the object goes, whichever way the job ends.
// Never an existing folder, so nothing left by an earlier run is ever packed.
class WorkFolder {
public:
    explicit WorkFolder(const std::wstring& tag);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    std::unique_ptr<rez::TempFileNote> note_;  // outlives the folder's removal
};

// Appends every regular file below folder (all depths) as prefix + its relative path with '/'
// separators, named by its disk path and size for a writer that reads it as it writes it
// (nothing is read here); a folder without entries becomes a folder item (name ending in '/').
bool collect_folder_items(const std::wstring& folder, const std::string& prefix, std::vector<rez::ArchiveItem>& items,
                          std::wstring& err);
// The same from a walk of the folder already made (plan_addition of the folder alone): what
// lies below it, as prefix + its path below the folder.
void walked_folder_items(const rez::PackPlan& walked, const std::string& prefix, std::vector<rez::ArchiveItem>& items);

// A work folder is packed into an archive that must hold the source's members under their
// own names. renamed is the extraction's note of members it wrote under another name (names
// Windows takes for one, characters or device names it forbids); when it is not empty the
// job is refused with err = the reason, the note and outcome ("无法转换，未生成目标文件").
bool unpacked_under_own_names(const std::wstring& renamed, const std::wstring& outcome, std::wstring& err);

}  // namespace rezui
