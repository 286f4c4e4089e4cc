// Whole-archive jobs on a REZ archive: save and extract everything.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "archive/place/replace_file.h"

namespace rez {
class RezFile;
}

namespace rezui {

// Every save of a REZ model by a job (save, autosave, hand-over): its progress through
// post_progress, and each kept member whose bytes no longer agree with the digest their
// record notes named in the log (the save keeps that digest, so the damage stays visible).
bool save_rez_model(rez::RezFile& model, const std::wstring& path, std::wstring& err);
// The same, put in place as rule says (none: over the file the model was read from, or the
// name as it is at the call).
bool save_rez_model(rez::RezFile& model, const std::wstring& path, const std::optional<rez::PlaceRule>& rule,
                    std::wstring& err);

void save_archive();
void start_save(const std::wstring& path);
void extract_all();
void save_worker(const std::wstring& path, const rez::PlaceRule& rule);
// UI thread: extracts the open REZ archive into folder as a job of the window: everything
// when keys is empty, else the entries at keys (the rows picked for 解压选中), each under its
// own name. Its bar, 暂停, 停止 and its ending are those of every extraction of the window.
void start_rez_extraction(const std::wstring& folder, const std::vector<EntryKey>& keys);
void extract_all_worker(const std::wstring& folder, const std::vector<EntryKey>& keys = {});

}  // namespace rezui
