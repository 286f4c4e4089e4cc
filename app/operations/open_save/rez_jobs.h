// Whole-archive jobs on a REZ archive: save and extract everything.
#pragma once

#include <optional>
#include <string>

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
void extract_all_worker(const std::wstring& folder);

}  // namespace rezui
