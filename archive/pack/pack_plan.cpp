// The packer's one walk of the sources and the limits of each format, checked from the
// sizes it found.
#include <windows.h>

#include <algorithm>
#include <unordered_set>

#include "archive/extract/extract_names.h"
#include "archive/codecs/lzma.h"
#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"
#include "archive/files/verbatim_path.h"
#include "archive/util.h"
#include "archive/files/win_handle.h"
#include "archive/job_chunk.h"
#include "archive/zip/zip_writer.h"

namespace rez {
namespace {

// Entries the 7z reader takes from one archive.
constexpr size_t kMaxSevenZipEntries = 1048576;

// Whether a 7z of so many entries opens again in this program; the cause says what was
// refused ("打包", "添加").
bool sevenzip_count_fits(size_t entries, const wchar_t* refused, std::wstring& err) {
    if (entries <= kMaxSevenZipEntries) return true;
    err = L"条目数超过 " + std::to_wstring(kMaxSevenZipEntries) + L"，这样的 7z 本程序无法再打开，已拒绝" + refused;
    return false;
}

struct Found {
    std::wstring disk;
    std::wstring name;  // as found on disk
    bool folder = false;
    uint64_t size = 0;
    uint64_t written = 0, created = 0;
};

// The work left: a found file or folder, its place and how deep it lies.
struct Pending {
    Found found;
    std::wstring name;  // the name it takes
    size_t parent;
    size_t depth;   // of a folder: 1 for a source
    size_t source;  // which source it came from
};

std::wstring trimmed(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::wstring last_part(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    // A drive's root ("D:\") names nothing.
    if (name.empty() || name.find(L':') != std::wstring::npos) name = L"DIR";
    return name;
}

uint64_t size_of(const WIN32_FIND_DATAW& fd) { return (uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow; }

uint64_t ticks_of(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// A link stands for another place, which may lie above it: followed, a link to a folder
// would add what the user did not pick, and one to itself or a parent would loop. Such a
// reparse point names something else (a symbolic link, a junction, a mount point); others
// (files of a cloud store, deduplicated files) hold the user's own data and are taken.
bool is_link(const WIN32_FIND_DATAW& fd) {
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return IsReparseTagNameSurrogate(fd.dwReserved0) || fd.dwReserved0 == 0;
}

// The path the system opened through handle, without its volume ("\\dir\\file"): for a link
// followed, the path of what it leads to. Empty when the system does not tell.
std::wstring opened_path(HANDLE handle) {
    // Room for a path of the usual length first; a longer one asks again with room for any.
    for (size_t chars : {size_t{1024}, size_t{32768}}) {
        std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + chars * sizeof(wchar_t)) / sizeof(DWORD) + 1);
        auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
        if (GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size() * sizeof(DWORD))))
            return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (GetLastError() != ERROR_MORE_DATA) break;
    }
    return L"";
}

// A name as the system compares names: case and trailing dots and spaces aside.
std::wstring name_key(const std::wstring& name) {
    std::wstring key = name;
    while (!key.empty() && (key.back() == L'.' || key.back() == L' ')) key.pop_back();
    return fold_name_case(key);
}

// What opening a file found in a folder showed.
enum class Opened { file, link, unreadable };

// Opens the file the folder's listing showed, by its verbatim path, as the packer will read
// it. A link that the listing does not mark as one (the system shows some links to files as
// the files they lead to) is known by where the open led: not to the name in this folder
// (folder_path, as opened_path gives it). A file that cannot be opened sets reason.
Opened open_found(const std::wstring& path, const std::wstring& name, const std::wstring& folder_path,
                  std::wstring& reason) {
    FileHandle file(CreateFileW(verbatim_path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        reason = system_error_text(GetLastError());
        return Opened::unreadable;
    }
    if (folder_path.empty()) return Opened::file;
    const std::wstring led_to = opened_path(file.get());
    if (led_to.empty()) return Opened::file;
    const size_t cut = led_to.find_last_of(L'\\');
    if (cut == std::wstring::npos) return Opened::file;
    std::wstring folder_part = led_to.substr(0, cut);
    std::wstring expected_folder = folder_path;
    while (!expected_folder.empty() && expected_folder.back() == L'\\') expected_folder.pop_back();
    const bool same_folder = fold_name_case(folder_part) == fold_name_case(expected_folder);
    return same_folder && name_key(led_to.substr(cut + 1)) == name_key(name) ? Opened::file : Opened::link;
}

// What a walk found besides the entries it takes.
struct WalkNotes {
    std::vector<std::wstring>* unreadable;  // "path（reason）"
    std::vector<std::wstring>* left_out;    // links
};

// The folder's entries, links left out (and noted). Without dot_names the names beginning
// with a dot are left out too (a REZ takes none). Each file is opened as it will be read:
// one that cannot be is noted with the reason.
bool list_folder(const std::wstring& folder, bool dot_names, std::vector<Found>& out, std::wstring& err,
                 const WalkNotes& notes, const std::function<bool()>& go_on) {
    out.clear();
    WIN32_FIND_DATAW fd;
    unique_find find(FindFirstFileW((verbatim_path(folder) + L"\\*").c_str(), &fd));
    if (!find) {
        err = L"无法读取文件夹: " + folder;
        return false;
    }
    size_t listed = 0;
    // Where the system says this folder is, for telling a file in it from a link.
    std::wstring folder_path;
    {
        FileHandle self(CreateFileW(verbatim_path(folder).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (self) folder_path = opened_path(self.get());
    }
    do {
        // A folder of many thousand files is a long step of its own.
        if (++listed % kPackWalkLookEvery == 0 && go_on && !go_on()) {
            err = kPackStopped;
            return false;
        }
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!dot_names && name[0] == L'.') continue;
        const std::wstring path = folder + L"\\" + name;
        if (is_link(fd)) {
            notes.left_out->push_back(path);
            continue;
        }
        const bool folder_found = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder_found) {
            std::wstring reason;
            const Opened opened = open_found(path, name, folder_path, reason);
            if (opened == Opened::link) {
                notes.left_out->push_back(path);
                continue;
            }
            if (opened == Opened::unreadable) notes.unreadable->push_back(path + L"（" + reason + L"）");
        }
        out.push_back({path, name, folder_found, folder_found ? 0 : size_of(fd), ticks_of(fd.ftLastWriteTime),
                       ticks_of(fd.ftCreationTime)});
    } while (FindNextFileW(find.get(), &fd));
    // Folders before files, each in name order ignoring case (names equal but for case in
    // the order of their code units), whatever order the file system lists them in.
    std::sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
        if (a.folder != b.folder) return a.folder;
        if (name_less_ci(a.name, b.name)) return true;
        if (name_less_ci(b.name, a.name)) return false;
        return a.name < b.name;
    });
    return true;
}

// The names one folder's entries take: the first of names Windows takes for one keeps its
// own, each later one the first free "name (n)" that no entry of the folder holds. With held,
// the names an archive folder holds already: a first name held there by an entry of another
// kind is numbered too, and no number lands on a held name.
std::vector<std::wstring> names_for(const std::vector<Found>& found, const NamesHeld& held = {}) {
    std::vector<std::wstring> names(found.size());
    std::unordered_set<std::wstring> taken;
    for (size_t i = 0; i < found.size(); ++i)
        if (taken.insert(fold_name_case(found[i].name)).second &&
            (!held || held(found[i].name, found[i].folder) != NameHeld::other))
            names[i] = found[i].name;
    for (size_t i = 0; i < found.size(); ++i) {
        if (!names[i].empty()) continue;
        // Empty only when the folder itself holds every numbered name up to the last one tried.
        const std::wstring candidate =
            first_free_name(found[i].name, found[i].folder, [&taken, &held, folder = found[i].folder](const std::wstring& c) {
                return taken.count(fold_name_case(c)) != 0 || (held && held(c, folder) != NameHeld::free);
            });
        taken.insert(fold_name_case(candidate));
        names[i] = candidate;
    }
    return names;
}

bool same_but_case(const std::wstring& a, const std::wstring& b) {
    return a != b && fold_name_case(a) == fold_name_case(b);
}

// Of the folder's names, the one that the renamed entry i met.
const std::wstring& met_name(const std::vector<Found>& found, size_t i) {
    const std::wstring key = fold_name_case(found[i].name);
    for (size_t j = 0; j < i; ++j)
        if (fold_name_case(found[j].name) == key) return found[j].name;
    return found[i].name;
}

// The walk of a new archive's sources, or of files added to an archive below depth folders
// (whose files are read only when the archive is written, so the walk tries each now).
struct WalkFor {
    bool adding;
    size_t depth;
};

std::wstring too_deep_text(const std::wstring& folder, WalkFor walk_for) {
    const std::wstring limit = std::to_wstring(kMaxTreeDepth - 1);
    if (!walk_for.adding)
        return L"文件夹嵌套超过 " + limit + L" 层，打包后将无法再打开，已拒绝打包（未写入任何文件）: " + folder;
    const std::wstring where = walk_for.depth ? L"加入所在目录（已有 " + std::to_wstring(walk_for.depth) + L" 层）后" : L"";
    return where + L"文件夹嵌套超过 " + limit + L" 层，添加后压缩包将无法再打开，已拒绝添加（未写入任何文件）: " + folder;
}

// The one walk of the user's files and folders, without recursion: each source lies at
// top_depth (0: it stands for the archive's root itself), what a folder holds one level
// below it.
bool walk(const std::vector<std::wstring>& sources, bool dot_names, size_t top_depth, WalkFor walk_for,
          PackPlan& plan, std::wstring& err, const std::function<bool()>& go_on) {
    plan = PackPlan{};
    plan.source_files.assign(sources.size(), 0);
    std::vector<Found> top;
    for (const std::wstring& given : sources) {
        const std::wstring source = trimmed(given);
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        if (!path_attributes(source, fa)) {
            const DWORD error = GetLastError();
            err = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                      ? L"源不存在: " + given
                      : L"无法读取源（" + system_error_text(error) + L"）: " + given;
            return false;
        }
        const bool folder = (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A source the user picked is taken as it is, a link too; it must open all the same.
        std::wstring reason;
        if (!folder && open_found(source, last_part(source), L"", reason) == Opened::unreadable)
            plan.unreadable.push_back(source + L"（" + reason + L"）");
        top.push_back({source, last_part(source), folder,
                       folder ? 0 : (uint64_t{fa.nFileSizeHigh} << 32) | fa.nFileSizeLow, ticks_of(fa.ftLastWriteTime),
                       ticks_of(fa.ftCreationTime)});
    }
    // Sources keep the order they were given in; the stack hands out the last pushed first.
    std::vector<Pending> stack;
    const std::vector<std::wstring> top_names = names_for(top);
    for (size_t i = top.size(); i-- > 0;) {
        if (top_names[i] != top[i].name)
            plan.renamed.push_back({top[i].disk, top_names[i], true, same_but_case(top[i].name, met_name(top, i))});
        stack.push_back({top[i], top_names[i], static_cast<size_t>(-1), top_depth, i});
    }
    std::reverse(plan.renamed.begin(), plan.renamed.end());

    std::vector<Found> found;
    size_t steps = 0;
    while (!stack.empty()) {
        if (++steps % kPackWalkLookEvery == 0) {
            at_walk_step(steps);
            if (go_on && !go_on()) {
                err = kPackStopped;
                return false;
            }
        }
        Pending at = std::move(stack.back());
        stack.pop_back();
        PackItem item;
        item.disk = at.found.disk;
        item.name = to_utf8(at.name);
        item.parent = at.parent;
        item.path = at.parent == static_cast<size_t>(-1) ? item.name : plan.items[at.parent].path + "/" + item.name;
        item.folder = at.found.folder;
        item.size = at.found.size;
        item.written = at.found.written;
        item.created = at.found.created;
        const size_t index = plan.items.size();
        plan.items.push_back(std::move(item));
        if (!at.found.folder) {
            ++plan.files;
            plan.bytes += at.found.size;
            ++plan.source_files[at.source];
            continue;
        }
        // The readers stop at kMaxTreeDepth levels counting the archive's root: what is
        // written must open again, wherever in the archive it lands.
        if (at.depth >= kMaxTreeDepth) {
            err = too_deep_text(at.found.disk, walk_for);
            return false;
        }
        if (!list_folder(at.found.disk, dot_names, found, err, {&plan.unreadable, &plan.left_out}, go_on)) return false;
        const std::vector<std::wstring> names = names_for(found);
        for (size_t i = found.size(); i-- > 0;) {
            if (names[i] != found[i].name)
                plan.renamed.push_back({found[i].disk, names[i], false, same_but_case(found[i].name, met_name(found, i))});
            stack.push_back({std::move(found[i]), names[i], index, at.depth + 1, at.source});
        }
    }
    // A new archive would fail at the first of them, after writing all before it.
    if (!walk_for.adding && !plan.unreadable.empty()) {
        err = L"无法读取文件，已拒绝打包（未写入任何文件）: " + listed_names(plan.unreadable);
        return false;
    }
    return true;
}

}  // namespace

bool plan_pack(const std::vector<std::wstring>& sources, PackFormat format, PackPlan& plan, std::wstring& err,
               const std::function<bool()>& go_on) {
    return walk(sources, format != PackFormat::rez, 1, {false, 0}, plan, err, go_on);
}

bool plan_addition(const std::vector<std::wstring>& sources, PackFormat format, size_t destination_depth,
                   PackPlan& plan, std::wstring& err, const std::function<bool()>& go_on) {
    return walk(sources, format != PackFormat::rez, destination_depth + 1, {true, destination_depth}, plan, err, go_on);
}

PackPlan name_sources(const std::vector<std::wstring>& sources, const NamesHeld& held) {
    std::vector<Found> top;
    for (const std::wstring& given : sources) {
        const std::wstring source = trimmed(given);
        WIN32_FILE_ATTRIBUTE_DATA fa{};
        top.push_back({source, last_part(source),
                       path_attributes(source, fa) && (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY), 0, 0, 0});
    }
    const std::vector<std::wstring> names = names_for(top, held);
    PackPlan plan;
    for (size_t i = 0; i < top.size(); ++i) {
        PackItem item;
        item.disk = top[i].disk;
        item.name = to_utf8(names[i]);
        item.path = item.name;
        item.folder = top[i].folder;
        plan.items.push_back(std::move(item));
        if (names[i] != top[i].name)
            plan.renamed.push_back({top[i].disk, names[i], true, same_but_case(top[i].name, met_name(top, i))});
    }
    return plan;
}

bool plan_folder_contents(const std::wstring& folder, bool dot_names, size_t destination_depth, PackPlan& plan,
                          std::wstring& err, const std::function<bool()>& go_on) {
    PackPlan whole;
    if (!walk({folder}, dot_names, destination_depth, {true, destination_depth}, whole, err, go_on)) return false;
    plan = PackPlan{};
    // A file holds nothing.
    if (whole.items.empty() || !whole.items[0].folder) return true;
    plan.renamed = std::move(whole.renamed);
    plan.unreadable = std::move(whole.unreadable);
    plan.left_out = std::move(whole.left_out);
    plan.files = whole.files;
    plan.bytes = whole.bytes;
    plan.source_files = whole.source_files;
    const size_t cut = whole.items[0].path.size() + 1;
    plan.items.reserve(whole.items.size() - 1);
    for (size_t i = 1; i < whole.items.size(); ++i) {
        PackItem item = std::move(whole.items[i]);
        item.parent = item.parent == 0 ? static_cast<size_t>(-1) : item.parent - 1;
        item.path.erase(0, cut);
        plan.items.push_back(std::move(item));
    }
    return true;
}

bool check_pack_limits(const PackPlan& plan, const PackOptions& options, std::wstring& err) {
    if (options.format == PackFormat::rez) {
        RezLimits limits;
        uint64_t directory = 0;
        for (const PackItem& item : plan.items) {
            if (!item.folder && !limits.add_file(item.size, item.disk, err)) return false;
            directory += directory_record_length(item.folder, item.name.size());
        }
        return limits.fits(directory, err);
    }
    if (options.format == PackFormat::zip) {
        std::vector<ArchiveItem> items;
        items.reserve(plan.files);
        for (const PackItem& item : plan.items) {
            if (item.folder) continue;
            ArchiveItem a;
            a.name = item.path;
            a.file = item.disk;
            a.size = item.size;
            items.push_back(std::move(a));
        }
        return zip_check_new(items, !options.password.empty(), err);
    }
    return sevenzip_count_fits(plan.files, L"打包", err);
}

bool check_addition_plan(PackFormat format, const HeldContent& held, const PackPlan& plan, bool encrypt,
                         std::wstring& err) {
    // An edit reads the new files only when it writes the archive: one held shut by another
    // program then would fail that write and every later one.
    if (!plan.unreadable.empty()) {
        err = L"无法读取文件，已拒绝添加（未写入任何文件）: " + listed_names(plan.unreadable);
        return false;
    }
    if (format == PackFormat::rez) {
        RezLimits limits;
        limits.add_held(held.bytes);
        for (const PackItem& item : plan.items)
            if (!item.folder && !limits.add_file(item.size, item.disk, err)) return false;
        return limits.fits(0, err);
    }
    // An edit of a ZIP or 7z reads the new files a piece at a time as it writes them, but
    // under WinZip AES it seals each whole in memory.
    const uint64_t whole = whole_decode_limit();
    for (const PackItem& item : plan.items) {
        if (held.sealed_whole && !item.folder && item.size > whole) {
            err = L"向 WinZip AES 加密的 ZIP 添加时新文件要整个读入内存，超过 " + format_byte_size(whole) +
                  L" 的文件无法添加: " + item.disk + L" (" + format_byte_size(item.size) + L")";
            return false;
        }
    }
    uint64_t members = 0;
    if (!checked_add(held.members, plan.items.size(), members)) members = UINT64_MAX;
    if (format == PackFormat::sevenzip) return sevenzip_count_fits(static_cast<size_t>(members), L"添加", err);
    std::vector<ArchiveItem> added;
    added.reserve(plan.items.size());
    for (const PackItem& item : plan.items) {
        ArchiveItem a;
        a.name = item.folder ? item.path + "/" : item.path;
        a.file = item.folder ? std::wstring() : item.disk;
        a.size = item.size;
        added.push_back(std::move(a));
    }
    return zip_check_append(added, held.members, held.bytes, encrypt, err);
}

std::wstring pack_renamed_note(const PackPlan& plan) {
    std::wstring note;
    if (!plan.renamed.empty()) {
        std::vector<std::wstring> items;
        for (const PackRename& r : plan.renamed) items.push_back(L"“" + r.disk + L"” → " + r.name);
        note = L"名称相同或仅大小写不同，" + std::to_wstring(plan.renamed.size()) + L" 项已编号存入: " + listed_names(items);
    }
    if (!plan.left_out.empty()) {
        if (!note.empty()) note += L"\r\n";
        note += L"链接未存入（" + std::to_wstring(plan.left_out.size()) + L" 项）: " + listed_names(plan.left_out);
    }
    return note;
}

bool pack_sources(const std::vector<std::wstring>& sources, const std::wstring& target, const PlaceRule& rule,
                  const PackOptions& options, const PackControl& control, PackPlan& plan, std::wstring& err) {
    return plan_pack(sources, options.format, plan, err, control.go_on) &&
           write_pack(plan, target, rule, options, control, err);
}

}  // namespace rez
