// Writing the browsing model of a ZIP or 7z archive back as an archive file: the model is
// unpacked into a private work folder (members read from the archive, added or replaced
// entries from their disk files) and packed anew through the temporary-file-and-backup
// rewrite, keeping an encrypted archive encrypted with the held password.
#pragma once

#include <string>

#include "archive/place/replace_file.h"
#include "archive/rez/rez_model.h"

namespace rezui {

// User-interface thread, before the job: makes sure the held password reads the model's
// archive. False when the user declined or gave up (the status bar says so).
bool member_model_save_may_start(const std::wstring& archive_path);

// Worker side: writes model as a ZIP or 7z archive (by target's extension) at target.
// Progress and cancel through post_progress. The work folder is gone afterwards, whatever
// the outcome, and a failure leaves an existing target untouched.
// rule: what the new archive may replace (the open archive as read, or the name as the user
// found it when choosing it). Refused there, the new archive (the only copy of the edits) is
// kept under the first free name beside target, which err names.
bool save_member_model(rez::RezFile& model, const std::wstring& target, const rez::PlaceRule& rule,
                       std::wstring& err);

}  // namespace rezui
