// The one packer: every road that makes an archive from files on disk hands it the sources
// and a format. It walks the sources once, names every entry (a later twin among one
// folder's names, or among the sources, is numbered and told), checks every limit of the
// format from the sizes before it reads or writes a byte, and writes from the user's files
// themselves, a chunk at a time, beside the target, which it takes only when whole.
// Its progress is one figure: the bytes of the files, each file weighing a fixed amount
// besides, so that small files move it as a large one does; the figure only grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/place/replace_file.h"

namespace rez {

enum class PackFormat { rez, zip, sevenzip };

struct PackOptions {
    PackFormat format = PackFormat::rez;
    std::wstring comment;
    std::wstring password;  // ZIP and 7z only; empty: not encrypted
    // ZIP and 7z: an empty folder becomes a member of its own (a REZ always holds folders).
    bool empty_folders = false;
    // The REZ header texts.
    std::string user_title = "LithTech Resource File";
    std::string signature_text = "RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.";
};

// One file or folder the archive will hold.
struct PackItem {
    std::wstring disk;  // where it is read from
    std::string name;   // its own name in the archive (UTF-8)
    std::string path;   // its path in the archive, '/' separated
    size_t parent = static_cast<size_t>(-1);  // index of its folder's item; -1: the archive's root
    uint64_t size = 0;
    // A file's times as the walk found them (FILETIME ticks): an addition to an open model
    // shows them without asking the file system again.
    uint64_t written = 0, created = 0;
    bool folder = false;
};

// A later twin given a numbered name.
struct PackRename {
    std::wstring disk;
    std::wstring name;       // the name it takes
    bool source = false;     // one of the sources (else found in a folder)
    bool case_only = false;  // its name and the one it meets differ only in case
};

// What one walk of the sources found: folders come before what they hold.
struct PackPlan {
    std::vector<PackItem> items;
    std::vector<PackRename> renamed;
    std::vector<size_t> source_files;  // per source: the files below it (1 for a file)
    size_t files = 0;
    uint64_t bytes = 0;
    // The files that cannot be opened to be read now, each "path（reason）": a new archive is
    // refused for them, an addition's road decides.
    std::vector<std::wstring> unreadable;
    std::vector<std::wstring> left_out;  // links found in folders, not followed
};

// What a file weighs in the progress figure besides its bytes.
constexpr uint64_t kPackFileWeight = 64 * 1024;

struct PackProgress {
    uint64_t done = 0, total = 0;  // the figure
    size_t files_done = 0, files = 0;
    uint64_t bytes_done = 0, bytes = 0;
    const std::wstring* current = nullptr;  // the disk file under way; null in the end phase
    // Every file is written; the archive's own end (its directory, the move into place) is
    // under way, weighing what one file weighs in the figure.
    bool finishing = false;
    int percent() const { return total ? static_cast<int>(done * 100 / total) : 0; }
};

struct PackControl {
    // Asked between entries of the walk and between chunks of the write: may wait out a
    // pause; false stops the pack (err "操作已取消"), leaving no archive behind.
    std::function<bool()> go_on;
    // After each chunk and at each file's start and end; on the packer's thread.
    std::function<void(const PackProgress&)> progress;
};

constexpr const wchar_t* kPackStopped = L"操作已取消";
// The walk looks at go_on (and at rez::at_walk_step) once per so many entries it takes or
// lists: a stop is seen within a short step however large a folder is.
constexpr size_t kPackWalkLookEvery = 32;
// The operation of the end phase, as the windows show it.
constexpr const wchar_t* kPackFinishingText = L"正在写入目录并放置归档…";

// The one walk of the user's files and folders, for every road that reads them: false with
// the cause when a source is missing, a folder cannot be listed, a folder would lie deeper in
// the archive than any reader of this program opens, or the walk is stopped. Links (to
// folders or files) found in folders are left out and listed, and so are the loops they could
// make; a REZ leaves out the names beginning with a dot found in folders. Every file is opened
// by its verbatim path, as it will be read: a new archive is refused, before anything is
// written, for the files that cannot be read, each named with the reason; for an addition
// they are listed, not refused: the road decides.
// For a new archive: the sources at its root.
bool plan_pack(const std::vector<std::wstring>& sources, PackFormat format, PackPlan& plan, std::wstring& err,
               const std::function<bool()>& go_on = {});
// For an addition to an archive: the sources into a folder destination_depth folders deep
// (0: the root), and depth counted from there.
bool plan_addition(const std::vector<std::wstring>& sources, PackFormat format, size_t destination_depth,
                   PackPlan& plan, std::wstring& err, const std::function<bool()>& go_on = {});
// What folder holds, into a folder destination_depth folders deep: the items are its contents
// (paths relative to it), without the folder itself.
bool plan_folder_contents(const std::wstring& folder, bool dot_names, size_t destination_depth, PackPlan& plan,
                          std::wstring& err, const std::function<bool()>& go_on = {});
// What the archive folder an addition goes into holds under a name Windows takes for one:
// nothing, the entry an added file (folder) of the name takes the place of (joins), or another
// one, which it could not be told apart from.
enum class NameHeld { free, same_slot, other };
using NamesHeld = std::function<NameHeld(const std::wstring& name, bool folder)>;
// The names the sources take side by side in one archive folder, as a walk gives them, without
// reading what the folders hold: items[i] stands for source i (its name, whether a folder),
// renamed lists the sources numbered. The first source of a name keeps it, replacing the file
// (joining the folder) the archive folder holds under it; a later twin, or a source whose name
// the folder holds for an entry of another kind, is numbered past every name the folder holds.
// For the roads that add the sources one by one.
PackPlan name_sources(const std::vector<std::wstring>& sources, const NamesHeld& held);
// The limits of the format for the plan, from its sizes alone.
bool check_pack_limits(const PackPlan& plan, const PackOptions& options, std::wstring& err);
// Writes the planned archive and puts it in place at target as rule says (a read-only target
// is refused; at a free name the rule tells where it went). A REZ takes the layout of the
// name it is for. False with err on a stop, a failure or a limit passed.
bool write_pack(const PackPlan& plan, const std::wstring& target, const PlaceRule& rule, const PackOptions& options,
                const PackControl& control, std::wstring& err);
// What an open archive holds already, for an addition to it.
struct HeldContent {
    size_t members = 0;  // its entries, folders included
    uint64_t bytes = 0;  // REZ: the bytes of its entries; ZIP and 7z: the archive file's length
    // A ZIP under WinZip AES: an edit seals each new file whole in memory.
    bool sealed_whole = false;
};
// Whether what plan_addition found can join an archive of the format that holds held
// (encrypt: new ZIP members are encrypted): false with the cause, naming the file where one
// file is the cause, when a file cannot be read now, one file or all of them together pass
// what the format holds, or one file is more than an edit that seals it whole holds in memory
// (whole_decode_limit()). The road that walked its sources once adds from that walk.
bool check_addition_plan(PackFormat format, const HeldContent& held, const PackPlan& plan, bool encrypt,
                         std::wstring& err);
// What the plan numbered and the links it left out, for the end of a job: "" when none.
std::wstring pack_renamed_note(const PackPlan& plan);
// The three in a row; plan tells afterwards what was found and renamed.
bool pack_sources(const std::vector<std::wstring>& sources, const std::wstring& target, const PlaceRule& rule,
                  const PackOptions& options, const PackControl& control, PackPlan& plan, std::wstring& err);

}  // namespace rez
