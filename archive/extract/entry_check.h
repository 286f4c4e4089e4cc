// Checking one file entry's bytes as 测试 does: read back (a ZIP/7z member decoded) a chunk at
// a time, with the digest its record notes taken alongside, so a large file neither fills
// memory nor holds the job past its next look at stop and pause.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/extract/member_extract.h"
#include "archive/rez/rez_model.h"

namespace rez {

enum class EntryCheck { passed, failed, stopped };

// Called after each chunk with the entry's bytes read so far; false stops the check there.
using CheckStepFn = std::function<bool(uint64_t done)>;

// failed: err says why (unreadable, short, or bytes that disagree with the noted MD5 or CRC).
// A ZIP/7z member is decoded through members, which keeps its archive open for the next one;
// a REZ entry is read from the archive's file that members keeps open the same way.
EntryCheck check_entry_data(const RezFile& archive, const Entry& e, MemberStream& members, std::wstring& err,
                            const CheckStepFn& step);

}  // namespace rez
