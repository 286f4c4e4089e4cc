#include "archive/extract/extract_plan.h"

#include <windows.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "archive/extract/member_names.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"

namespace rez {

const wchar_t kRenamedForbidden[] = L"名称含 Windows 不允许的字符";
const wchar_t kRenamedReserved[] = L"名称为 Windows 保留的设备名";
const wchar_t kRenamedFolderTwin[] = L"名称与解压出的文件夹相同";
const wchar_t kSkippedUnsafe[] = L"条目路径不安全，已拒绝";
const wchar_t kSkippedBlocked[] = L"所在目录的名称被一个文件占用";
const wchar_t kReplacedExisting[] = L"已替换已有文件";
const wchar_t kSkippedNoNumber[] = L"同名条目过多，没有可用的编号名称";
const wchar_t kRenamedTakenMeanwhile[] = L"解压开始后该名称被其他程序占用";

namespace {

std::wstring key_of(const std::wstring& form) { return fold_name_case(form); }

std::wstring parent_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool forbidden_char(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20) return true;
    switch (c) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '|': return true;
        default: return false;
    }
}

// Why the member's safe name differs from its own in more than what Windows drops anyway
// (the dots and spaces ending a name, the spaces leading it): empty when it does not.
std::wstring rename_reason(const std::string& relative) {
    bool forbidden = false, reserved = false;
    for (const std::string& part : split_archive_path(relative)) {
        std::string plain = part;
        for (char& c : plain)
            if (forbidden_char(c)) {
                c = '_';
                forbidden = true;
            }
        plain = trim(plain);
        const std::string safe = sanitize_file_name(part);
        if (!plain.empty() && safe != plain) reserved = true;
    }
    if (forbidden) return kRenamedForbidden;
    if (reserved) return kRenamedReserved;
    return {};
}

enum class Disk { unknown, absent, folder, file };

Disk disk_state(const std::wstring& path) {
    const DWORD attr = GetFileAttributesW(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return Disk::absent;
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? Disk::folder : Disk::file;
}

struct Folder {
    std::wstring relative;  // as first met
    size_t blocked = SIZE_MAX;
    bool absent = false;    // not on disk (nor, then, anything below it)
};

// Why Windows could not create the member's path below base (or the program would not
// read it back: deeper than the one folder limit); empty when it can. Decided before any of
// its folders is noted, so a path thousands of folders deep costs its length, not its square.
std::wstring path_refusal(const std::wstring& base, const std::wstring& form, const std::string& member) {
    size_t names = 1, longest = 0, start = 0;
    for (size_t k = 0; k <= form.size(); ++k) {
        if (k < form.size() && form[k] != L'\\') continue;
        longest = std::max(longest, k - start);
        start = k + 1;
        if (k < form.size()) ++names;
    }
    const std::wstring shown = member_name_for_message(member);
    if (names > kMaxTreeDepth)
        return L"路径层级超过 " + std::to_wstring(kMaxTreeDepth) + L" 层，已拒绝: " + shown;
    if (longest > kMaxWindowsNameLength)
        return L"路径中有超过 " + std::to_wstring(kMaxWindowsNameLength) + L" 个字符的名称，Windows 无法创建，已拒绝: " +
               shown;
    if (base.size() + form.size() > kMaxWindowsPathLength)
        return L"完整路径超过 " + std::to_wstring(kMaxWindowsPathLength) + L" 个字符，Windows 无法创建，已拒绝: " + shown;
    return {};
}

}  // namespace

ExtractPlan plan_extraction(const std::wstring& target, const std::vector<ExtractMember>& members,
                            const std::function<bool()>& go_on) {
    ExtractPlan plan;
    plan.target = target;
    plan.members.resize(members.size());
    const std::wstring base = target + L"\\";
    // A stop is seen within a few members whatever the step; asked every member, a relay
    // that posts a text each time would cost more than the plan.
    size_t steps = 0;
    auto stopped = [&] {
        if (plan.stopped) return true;
        if (!go_on || ++steps % 64 != 0) return false;
        plan.stopped = !go_on();
        return plan.stopped;
    };
    auto give_up = [&plan] {
        plan.members.assign(plan.members.size(), PlannedMember{});
        plan.folders.clear();
        plan.blocked.clear();
        plan.total_bytes = 0;
        plan.total_files = 0;
        return plan;
    };

    // Safe names, in the form Windows writes them.
    std::vector<std::wstring> forms(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (stopped()) return give_up();
        const ExtractMember& m = members[i];
        const std::string& relative = m.relative.empty() ? m.name : m.relative;
        std::string safe;
        PlannedMember& p = plan.members[i];
        if (!sanitize_relative_path(relative, safe)) {
            p.step = PlanStep::skip;
            p.unsafe = true;
            p.why = kSkippedUnsafe;
            continue;
        }
        forms[i] = windows_path_form(from_utf8(safe));
        p.why = path_refusal(base, forms[i], m.name);
        if (!p.why.empty()) {
            p.step = PlanStep::skip;
            p.refused = true;
            forms[i].clear();
            // A refused file is one of the run's files, failed: counters show it among them.
            if (!m.folder) plan.total_files++;
            continue;
        }
        p.step = m.folder ? PlanStep::folder : PlanStep::write;
        if (!m.folder) p.renamed = rename_reason(relative);
    }

    // Every folder of the run, parents first, under the key Windows finds it by.
    std::unordered_map<std::wstring, size_t> folder_at;
    std::vector<Folder> folders;
    // A folder is noted with every folder above it, so the walk up from a path stops at the
    // first one known: each folder of the run is looked up and noted once.
    std::vector<std::pair<std::wstring, std::wstring>> fresh;  // (relative, key), deepest first
    auto add_folder = [&](const std::wstring& relative) {
        fresh.clear();
        std::wstring up = relative;
        while (!up.empty()) {
            std::wstring key = key_of(up);
            if (folder_at.count(key)) break;
            std::wstring parent = parent_part(up);
            fresh.emplace_back(std::move(up), std::move(key));
            up = std::move(parent);
        }
        for (auto at = fresh.rbegin(); at != fresh.rend(); ++at) {
            folder_at.emplace(std::move(at->second), folders.size());
            folders.push_back({std::move(at->first)});
        }
    };
    std::unordered_set<std::wstring> file_keys;  // the names the run's files are given, their own
    for (size_t i = 0; i < members.size(); ++i) {
        if (stopped()) return give_up();
        if (plan.members[i].step == PlanStep::skip) continue;
        if (members[i].folder) {
            add_folder(forms[i]);
            continue;
        }
        const std::wstring parent = parent_part(forms[i]);
        if (!parent.empty()) add_folder(parent);
        file_keys.insert(key_of(forms[i]));
    }

    // Folders a user's file stands in the way of: every folder below one is blocked too.
    for (Folder& f : folders) {
        if (stopped()) return give_up();
        const std::wstring parent = parent_part(f.relative);
        const Folder* up = parent.empty() ? nullptr : &folders[folder_at.at(key_of(parent))];
        if (up && up->blocked != SIZE_MAX) {
            f.blocked = up->blocked;
            continue;
        }
        if (up && up->absent) {
            f.absent = true;
            continue;
        }
        const std::wstring path = base + f.relative;
        const Disk state = disk_state(path);
        if (state == Disk::file) {
            f.blocked = plan.blocked.size();
            plan.blocked.push_back({path, true, {}});
        } else {
            f.absent = state == Disk::absent;
        }
    }
    for (const Folder& f : folders)
        if (f.blocked == SIZE_MAX) plan.folders.push_back(base + f.relative);
    // What holds a file's own name is looked at only where the folder is on disk: a new
    // folder holds nothing yet.
    const bool target_absent = disk_state(target) == Disk::absent;

    // Final names: the first member keeps a name; a later one Windows takes for it, or a file
    // meeting a folder of the run, takes the first number free in the run and on disk.
    std::unordered_map<std::wstring, size_t> taken;  // key -> member that holds it (SIZE_MAX: numbered)
    std::unordered_set<std::wstring> numbered;
    // Per name, the number its next twin starts from: what was taken stays taken, so the
    // numbers before it need not be asked again (N twins of one name cost N questions, not N²).
    std::unordered_map<std::wstring, int> next_number;
    auto free_number = [&](const std::wstring& form, const std::wstring& key) {
        // The name itself is the twin's: numbering starts at once.
        bool first = true;
        const std::wstring candidate = first_free_name(
            form, false,
            [&](const std::wstring& c) {
                if (first) {
                    first = false;
                    return true;
                }
                const std::wstring k = key_of(c);
                return file_keys.count(k) || taken.count(k) || numbered.count(k) || folder_at.count(k) ||
                       disk_state(base + c) != Disk::absent;
            },
            kFirstFreeNumber, &next_number.try_emplace(key, kFirstFreeNumber).first->second);
        if (!candidate.empty()) numbered.insert(key_of(candidate));
        return candidate;
    };
    for (size_t i = 0; i < members.size(); ++i) {
        if (stopped()) return give_up();
        PlannedMember& p = plan.members[i];
        if (p.step == PlanStep::skip) continue;
        const std::wstring parent = members[i].folder ? forms[i] : parent_part(forms[i]);
        const size_t blocked = parent.empty() ? SIZE_MAX : folders[folder_at.at(key_of(parent))].blocked;
        if (blocked != SIZE_MAX) {
            p.step = PlanStep::skip;
            p.why = kSkippedBlocked;
            p.blocked = blocked;
            p.renamed.clear();
            if (!members[i].folder)
                plan.blocked[blocked].members.push_back(shown_member_name(members[i].name));
            continue;
        }
        if (members[i].folder) {
            p.path = base + forms[i];
            continue;
        }
        const std::wstring key = key_of(forms[i]);
        std::wstring written = forms[i];
        if (folder_at.count(key)) {
            written = free_number(forms[i], key);
            p.renamed = kRenamedFolderTwin;
        } else if (const auto [at, fresh] = taken.emplace(key, i); !fresh) {
            written = free_number(forms[i], key);
            // Told by the names the members land under: a road that strips a folder from
            // them compares what is left.
            const ExtractMember& earlier = members[at->second];
            p.renamed = twin_reason(from_utf8(members[i].relative.empty() ? members[i].name : members[i].relative),
                                    from_utf8(earlier.relative.empty() ? earlier.name : earlier.relative));
        }
        if (written.empty()) {
            p.step = PlanStep::skip;
            p.why = kSkippedNoNumber;
            p.renamed.clear();
            continue;
        }
        p.path = base + written;
        // A numbered name was found free on disk when it was chosen.
        if (written == forms[i]) {
            const bool folder_absent = parent.empty() ? target_absent : folders[folder_at.at(key_of(parent))].absent;
            p.held = !folder_absent && disk_state(p.path) != Disk::absent;
        }
        plan.total_files++;
        plan.total_bytes += members[i].size;
    }
    return plan;
}

std::wstring free_path_like(const std::wstring& path, bool folder, int first) {
    return first_free_name(
        path, folder, [](const std::wstring& c) { return disk_state(c) != Disk::absent; }, first);
}

std::wstring shown_name(const MemberRecord& r) {
    std::wstring name = r.member;
    if (!r.file)
        while (!name.empty() && (name.back() == L'/' || name.back() == L'\\')) name.pop_back();
    return name;
}

// ---- the record ------------------------------------------------------------------------------------

ExtractRecord::ExtractRecord(const ExtractPlan& plan, const std::vector<ExtractMember>& members)
    : blocked(plan.blocked) {
    members_.resize(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        MemberRecord& r = members_[i];
        const PlannedMember& p = plan.members[i];
        r.member = shown_member_name(members[i].name);
        r.path = p.path;
        r.file = !members[i].folder;
        r.size = members[i].size;
        if (plan.stopped) continue;  // nothing was decided: every member is not reached
        if (p.refused) {
            failed(i, p.why);
        } else if (p.step == PlanStep::skip) {
            r.outcome = MemberOutcome::skipped;
            r.why = p.why;
        } else if (!p.renamed.empty()) {
            r.why = p.renamed;  // kept for when it is written
        }
    }
}

void ExtractRecord::written(size_t i, bool replaced) {
    MemberRecord& r = members_[i];
    r.outcome = r.why.empty() ? MemberOutcome::written : MemberOutcome::renamed;
    r.replaced = replaced;
}

void ExtractRecord::written_as(size_t i, const std::wstring& path, const std::wstring& why) {
    MemberRecord& r = members_[i];
    r.path = path;
    r.why = why;
    r.outcome = MemberOutcome::renamed;
    r.replaced = false;
}

void ExtractRecord::folder_made(size_t i) { members_[i].outcome = MemberOutcome::folder; }

void ExtractRecord::skipped(size_t i, const std::wstring& why) {
    members_[i].outcome = MemberOutcome::skipped;
    members_[i].why = why;
}

void ExtractRecord::unreadable(size_t i, const std::wstring& why) {
    skipped(i, why);
    members_[i].unreadable = true;
}

void ExtractRecord::failed(size_t i, const std::wstring& cause) {
    members_[i].outcome = MemberOutcome::failed;
    members_[i].why = cause;
    if (failure_.empty()) failure_ = cause;
}

void ExtractRecord::failed_run(const std::wstring& cause) {
    if (failure_.empty()) failure_ = cause;
}

bool ExtractRecord::complete() const {
    if (stopped_ || !failure_.empty()) return false;
    for (const MemberRecord& r : members_)
        if (r.outcome == MemberOutcome::skipped || r.outcome == MemberOutcome::failed ||
            (r.file && r.outcome == MemberOutcome::not_reached))
            return false;
    return true;
}

size_t ExtractRecord::count(MemberOutcome outcome) const {
    size_t n = 0;
    for (const MemberRecord& r : members_) n += r.file && r.outcome == outcome;
    return n;
}

size_t ExtractRecord::files() const {
    size_t n = 0;
    for (const MemberRecord& r : members_) n += r.file;
    return n;
}

size_t ExtractRecord::files_done() const { return count(MemberOutcome::written) + count(MemberOutcome::renamed); }

size_t ExtractRecord::files_replaced() const {
    size_t n = 0;
    for (const MemberRecord& r : members_) n += r.file && r.replaced;
    return n;
}

std::vector<std::wstring> ExtractRecord::refused() const {
    std::vector<std::wstring> out;
    for (const MemberRecord& r : members_)
        if (r.outcome == MemberOutcome::skipped && r.why == kSkippedUnsafe) out.push_back(shown_name(r));
    return out;
}

// ---- texts -----------------------------------------------------------------------------------------

std::wstring refused_member_line(const MemberRecord& member) {
    if (member.outcome != MemberOutcome::skipped || member.why != kSkippedUnsafe) return {};
    return std::wstring(kSkippedUnsafe) + L": " + shown_name(member);
}

namespace {

std::wstring file_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::wstring extract_renamed_note(const ExtractRecord& record) {
    // One sentence for each reason, in the order the reasons were first met.
    std::vector<std::wstring> reasons;
    for (const MemberRecord& r : record.members()) {
        if (r.outcome != MemberOutcome::renamed) continue;
        bool seen = false;
        for (const std::wstring& known : reasons) seen = seen || known == r.why;
        if (!seen) reasons.push_back(r.why);
    }
    std::wstring note;
    for (const std::wstring& reason : reasons) {
        std::vector<std::wstring> shown;
        for (const MemberRecord& r : record.members())
            if (r.outcome == MemberOutcome::renamed && r.why == reason)
                shown.push_back(L"“" + r.member + L"” → " + file_part(r.path));
        if (!note.empty()) note += L"；";
        const bool numbered = reason != kRenamedForbidden && reason != kRenamedReserved;
        note += reason + L"，" + std::to_wstring(shown.size()) +
                (numbered ? L" 个文件已编号存入: " : L" 个文件已改名存入: ") + listed_names(shown);
    }
    return note;
}

std::wstring unreadable_members_text(const ExtractRecord& record) {
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> causes;
    for (const MemberRecord& r : record.members()) {
        if (r.outcome != MemberOutcome::skipped || !r.unreadable) continue;
        auto found = std::find_if(causes.begin(), causes.end(), [&r](const auto& c) { return c.first == r.why; });
        if (found == causes.end()) found = causes.insert(causes.end(), {r.why, {}});
        found->second.push_back(shown_name(r));
    }
    std::wstring text;
    for (const auto& [why, names] : causes)
        text += (text.empty() ? L"" : L"；") + why + L"，未解压 " + std::to_wstring(names.size()) + L" 项: " +
                listed_names(names);
    return text;
}

namespace {

// Every cause, without the counts.
std::wstring failure_causes(const ExtractRecord& record) {
    const std::wstring unread = unreadable_members_text(record);
    std::wstring text = record.failure();
    if (text.empty()) {
        const std::vector<std::wstring> refused = record.refused();
        if (!refused.empty()) {
            text = L"条目路径不安全，已拒绝 " + std::to_wstring(refused.size()) + L" 项" +
                   (record.files_done() > 0 ? L"，其余条目已解压: " : L": ") + listed_names(refused);
        }
        const std::wstring blocked = blocked_folders_text(record.blocked);
        if (!blocked.empty()) text += (text.empty() ? L"" : L"；") + blocked;
    }
    if (!unread.empty()) text += (text.empty() ? L"" : L"；") + unread;
    return text;
}

}  // namespace

std::wstring extract_counts_text(const ExtractRecord& record) {
    return L"已解压 " + std::to_wstring(record.files_done()) + L" / " + std::to_wstring(record.files()) + L" 个文件";
}

std::wstring extract_failure_text(const ExtractRecord& record) {
    // Members left unread beside others written: what was written is said with them.
    const std::wstring text = failure_causes(record);
    return unreadable_members_text(record).empty() ? text : text + L"（" + extract_counts_text(record) + L"）";
}

std::wstring extract_replaced_text(const ExtractRecord& record) {
    const size_t n = record.files_replaced();
    return n ? L"已替换 " + std::to_wstring(n) + L" 个已有文件" : std::wstring();
}

std::vector<std::wstring> extract_replaced_lines(const ExtractRecord& record) {
    std::vector<std::wstring> lines;
    for (const MemberRecord& r : record.members())
        if (r.file && r.replaced) lines.push_back(std::wstring(kReplacedExisting) + L": " + r.path);
    if (!lines.empty()) lines.push_back(extract_replaced_text(record));
    return lines;
}

std::wstring extract_summary(const ExtractRecord& record) {
    const std::wstring replaced = extract_replaced_text(record);
    const std::wstring counts = extract_counts_text(record) + (replaced.empty() ? L"" : L"，" + replaced);
    const std::wstring failure = failure_causes(record);
    if (!record.failure().empty()) return L"解压失败：" + failure + L"（" + counts + L"）";
    if (record.was_stopped()) return L"解压已停止：" + counts + (failure.empty() ? L"" : L"；" + failure);
    if (!failure.empty()) return L"解压未全部完成：" + failure + L"（" + counts + L"）";
    return L"解压完成：" + counts;
}

std::wstring extract_member_line(const MemberRecord& r) {
    switch (r.outcome) {
        case MemberOutcome::written:
            return L"✓ " + r.member + (r.replaced ? L"（" + std::wstring(kReplacedExisting) + L"）" : L"");
        case MemberOutcome::renamed: return L"✓ " + r.member + L" → " + file_part(r.path) + L"（" + r.why + L"）";
        case MemberOutcome::skipped: return L"跳过 " + r.member + L"：" + r.why;
        case MemberOutcome::failed: return L"✗ " + r.member + L"：" + r.why;
        case MemberOutcome::folder: return L"✓ " + r.member;
        case MemberOutcome::not_reached: break;
    }
    return L"未解压 " + r.member;
}

bool extract_member_told(const MemberRecord& r) {
    return r.outcome == MemberOutcome::renamed || r.outcome == MemberOutcome::skipped ||
           r.outcome == MemberOutcome::failed || (r.outcome == MemberOutcome::written && r.replaced);
}

}  // namespace rez
