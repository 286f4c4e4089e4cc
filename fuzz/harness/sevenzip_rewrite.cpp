// 7z rewrites: the input as the source of the edits the program makes (keep everything,
// delete a file, rename one and add one), each written beside it. A rewrite that says it
// succeeded must have written an archive that lists again with the records it was asked
// for; one stopped by its progress must say so and leave no file behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/codecs/password.h"
#include "archive/sevenzip/sevenzip_reader.h"
#include "archive/sevenzip/sevenzip_rewrite.h"
#include "archive/util.h"
#include "fuzz/harness/check.h"
#include "fuzz/harness/scratch_file.h"

namespace {

std::vector<rez::SevenZipRewriteItem> keep_all(size_t count) {
    std::vector<rez::SevenZipRewriteItem> items(count);
    for (size_t i = 0; i < count; i++) items[i].index = i;
    return items;
}

// Runs one rewrite into target; stop_after > 0 stops it at that progress call.
void rewrite(const std::wstring& source, const std::wstring& target, const std::vector<rez::SevenZipRewriteItem>& items,
             const std::wstring& comment, int stop_after) {
    rez::SevenZipRewriteOptions options;
    int asked = 0;
    if (stop_after > 0) options.progress = [&](uint64_t, uint64_t) { return ++asked < stop_after; };
    std::wstring err;
    const bool ok = rez::sevenzip_rewrite(source, target, rez::PlaceRule::own_file(), items, comment, L"fuzz", err, options);
    if (!ok) {
        QVL_FUZZ_CHECK(!err.empty());
        QVL_FUZZ_CHECK(!rez::file_exists(target));
        if (stop_after > 0 && asked >= stop_after) QVL_FUZZ_CHECK(err == L"已取消");
        return;
    }
    std::vector<rez::SevenZipEntry> after;
    std::wstring after_comment, after_err;
    QVL_FUZZ_CHECK(rez::sevenzip_list_entries(target, after, after_comment, after_err));
    QVL_FUZZ_CHECK(after.size() == items.size());
    DeleteFileW(target.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool password_set = (rez::set_current_password(L"fuzz"), true);
    (void)password_set;
    const std::wstring source = qvl_fuzz::write_scratch_file(L"7z", data, size);
    const std::wstring target = source + L".out.7z";
    rez::sevenzip_drop_cache();
    std::vector<rez::SevenZipEntry> entries;
    std::wstring comment, err;
    if (!rez::sevenzip_list_entries(source, entries, comment, err)) return 0;
    const size_t n = entries.size();
    rewrite(source, target, keep_all(n), comment, 0);
    if (n > 0) {
        std::vector<rez::SevenZipRewriteItem> items = keep_all(n);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(size % n));
        rewrite(source, target, items, comment, 0);
        items = keep_all(n);
        items[0].name = "renamed/again.txt";
        rez::SevenZipRewriteItem added;
        added.name = "new.txt";
        added.data.assign(data, data + std::min<size_t>(size, 300));
        items.push_back(std::move(added));
        rewrite(source, target, items, comment, 0);
        rewrite(source, target, items, comment, 1 + static_cast<int>(size % 3));
    }
    return 0;
}
