// The packer's writing: a REZ through the model's save, a ZIP or 7z through its writer, each
// reading the user's files as it writes them; one progress figure for all three.
#include <windows.h>

#include <algorithm>

#include "archive/pack/packer.h"
#include "archive/place/replace_file.h"
#include "archive/rez/rez_internal.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_writer.h"
#include "archive/zip/zip_writer.h"

namespace rez {
namespace {

// The figure of one write. The archive's own end (its directory, the move into place) weighs
// one file more, so that the figure reaches its total only when the archive is whole.
class PackTally {
public:
    PackTally(const PackPlan& plan, const PackControl& control) : plan_(plan), control_(control) {
        for (size_t i = 0; i < plan.items.size(); ++i)
            if (!plan.items[i].folder) files_.push_back(i);
        p_.files = plan.files;
        p_.bytes = plan.bytes;
        p_.total = plan.bytes + kPackFileWeight * (plan.files + 1);
    }
    bool go_on() const { return !control_.go_on || control_.go_on(); }
    // Files written whole, bytes written (of every file), the file under way (npos: none).
    void at(size_t files_done, uint64_t bytes_done, size_t under_way) {
        p_.files_done = std::max(p_.files_done, std::min(files_done, p_.files));
        p_.bytes_done = std::max(p_.bytes_done, std::min(bytes_done, p_.bytes));
        const uint64_t done = p_.bytes_done + kPackFileWeight * p_.files_done;
        // A file grown since the walk never takes the figure past the end, nor back.
        p_.done = std::max(p_.done, std::min(done, p_.total - kPackFileWeight));
        if (under_way < files_.size()) p_.current = &plan_.items[files_[under_way]].disk;
        // The last file written whole: what is left is the archive's end.
        if (p_.files_done == p_.files && files_done >= p_.files) {
            p_.finishing = true;
            p_.current = nullptr;
        }
        if (control_.progress) control_.progress(p_);
    }
    void finish() {
        p_.finishing = false;
        p_.current = nullptr;
        p_.files_done = p_.files;
        p_.bytes_done = p_.bytes;
        p_.done = p_.total;
        if (control_.progress) control_.progress(p_);
    }

private:
    const PackPlan& plan_;
    const PackControl& control_;
    std::vector<size_t> files_;  // the plan's files in the order they are written
    PackProgress p_;
};

// "(i/n)" at the end of a step text of the REZ save: i, or 0 when there is none.
size_t step_number(const std::wstring& text) {
    const size_t open = text.rfind(L'(');
    if (open == std::wstring::npos) return 0;
    size_t n = 0;
    for (size_t i = open + 1; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) n = n * 10 + (text[i] - L'0');
    return n;
}

bool write_rez(const PackPlan& plan, const std::wstring& target, const PlaceRule& rule, const PackOptions& options,
               PackTally& tally, std::wstring& err) {
    RezFile archive(target);
    archive.user_title = options.user_title;
    archive.signature_text = options.signature_text;
    archive.comment = options.comment;
    // Folders come before what they hold, and a folder's entries are all placed before the
    // next entry of its parent: the pointer to a folder holds while its entries are added,
    // and the save reads the files in the plan's order.
    std::vector<Entry*> folder_of(plan.items.size(), nullptr);
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const PackItem& item = plan.items[i];
        Entry& parent = item.parent == static_cast<size_t>(-1) ? archive.root : *folder_of[item.parent];
        if (item.folder) {
            Entry d;
            d.is_dir = true;
            d.name = apply_rez_name_case(item.name);
            parent.children.push_back(std::move(d));
            folder_of[i] = &parent.children.back();
        } else {
            parent.children.push_back(archive.new_file_entry(item.disk, item.name));
        }
        if (i % 256 == 0 && !tally.go_on()) {
            err = kPackStopped;
            return false;
        }
    }
    // The save names each file it copies "(i/n)"; its steps after the last file write the
    // directory. Its steps before the first (reading the folders of a model read from a file)
    // leave the figure where it is.
    uint64_t bytes_done = 0;
    bool files_begun = plan.files == 0;
    const detail::SourcesOnDisk from_disk;  // every file is still where it is packed from
    const bool ok = archive.save(
        target, rule, err,
        [&](int percent, const std::wstring& text) {
            const size_t step = step_number(text);
            if (step > 0) {
                files_begun = true;
                tally.at(step - 1, bytes_done, step - 1);
            } else if (files_begun && percent >= 70) {
                tally.at(plan.files, plan.bytes, static_cast<size_t>(-1));
            }
            return tally.go_on();
        },
        [&bytes_done](uint64_t done, uint64_t) { bytes_done = done; });
    if (!ok && err.empty()) err = kPackStopped;
    return ok;
}

bool write_zip_or_7z(const PackPlan& plan, const std::wstring& target, const PlaceRule& rule,
                     const PackOptions& options, PackTally& tally, std::wstring& err) {
    // files_before[i]: the plan's files among the first i items written.
    std::vector<ArchiveItem> items;
    std::vector<size_t> files_before{0};
    items.reserve(plan.files);
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const PackItem& item = plan.items[i];
        // A folder's first entry comes right after it: without one it is empty.
        const bool empty = item.folder && (i + 1 == plan.items.size() || plan.items[i + 1].parent != i);
        if (item.folder && !(empty && options.empty_folders)) continue;
        ArchiveItem a;
        a.name = item.folder ? item.path + "/" : item.path;
        if (!item.folder) {
            a.file = item.disk;
            a.size = item.size;
        }
        items.push_back(std::move(a));
        files_before.push_back(files_before.back() + (item.folder ? 0 : 1));
    }
    WriteControl control;
    control.go_on = [&tally] { return tally.go_on(); };
    control.progress = [&](const WriteProgress& p) {
        size_t under_way = p.done_items;
        if (p.name && (under_way >= items.size() || p.name != &items[under_way].name) && under_way > 0) --under_way;
        const bool file = under_way < items.size() && items[under_way].from_file();
        tally.at(files_before[std::min(p.done_items, items.size())], p.done_bytes,
                 file ? files_before[under_way] : static_cast<size_t>(-1));
    };
    return options.format == PackFormat::zip
               ? zip_create(target, rule, items, options.comment, err, options.password, control)
               : sevenzip_create(target, rule, items, options.comment, err, options.password, control);
}

}  // namespace

bool write_pack(const PackPlan& plan, const std::wstring& target, const PlaceRule& rule, const PackOptions& options,
                const PackControl& control, std::wstring& err) {
    // Moved over, a read-only archive would lose the user's mark with it.
    if (refuse_read_only(rule.name_for(target), err)) return false;
    if (!check_pack_limits(plan, options, err)) return false;
    PackTally tally(plan, control);
    if (!tally.go_on()) {
        err = kPackStopped;
        return false;
    }
    tally.at(0, 0, 0);
    const bool ok = options.format == PackFormat::rez ? write_rez(plan, target, rule, options, tally, err)
                                                      : write_zip_or_7z(plan, target, rule, options, tally, err);
    if (ok) tally.finish();
    return ok;
}

}  // namespace rez
