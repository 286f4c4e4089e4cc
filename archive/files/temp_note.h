// Every temporary item a writer makes — a file beside a user's file ("<archive>.tmp_qvl_<pid>_<tid>"),
// a work folder or a self-extract archive in the temporary folder — is noted first, in a small file in the
// temporary folder ("qvl_tmpnote_<pid>_<n>.txt"). The note stays open for as long as its
// writer runs: an open note is a live owner, whatever process now carries the id in its name
// (ids are reused), and a note nobody holds open belongs to a process that ended. The next
// start of the program or of a self-extractor reads the notes nobody holds and finishes what
// their writers could not: it removes the temporary files and folders.
#pragma once

#include <string>

namespace rez {

// The platform's temporary folder with its closing "\" ("C:\Windows\Temp\" when the platform
// names none that fits).
std::wstring temp_folder();

// "<path>.tmp_qvl_<pid>_<thread id>": the name of a file written beside `path` and then
// moved over it; the ids keep two writers of one file (two processes, two jobs) apart.
std::wstring temp_name_beside(const std::wstring& path);

enum class TempKind : wchar_t {
    file = L'f',    // removed
    folder = L'd',  // removed with everything in it (links inside are removed, never followed)
};

// Notes one temporary item for as long as the object lives; made before the item itself.
// The owner removes the item (or moves it into place) before the note goes: the note file
// is removed only when its item is gone, so a leftover the owner could not remove is still
// taken by a later start.
class TempFileNote {
public:
    explicit TempFileNote(const std::wstring& item, TempKind kind = TempKind::file);
    ~TempFileNote();
    TempFileNote(const TempFileNote&) = delete;
    TempFileNote& operator=(const TempFileNote&) = delete;

    // The item is no longer temporary (kept for the user, who is told where): the note goes
    // with the object even while the item is there.
    void keep() { kept_ = true; }

private:
    void* handle_ = nullptr;
    bool kept_ = false;
    std::wstring note_;
    std::wstring item_;
};

// Work items of this process in the temporary folder, named as work_item_owner reads them
// back: "<temp folder>qvl_<tag>_<pid>" (<tag> small letters) for a work folder, with
// "_<n>" appended by a caller that makes several, and "<temp folder>rez_sfx_<pid>.rez" for a
// self-extractor's archive.
std::wstring work_folder_name(const std::wstring& tag);
std::wstring sfx_archive_name();

// The two names in the temporary folder that are no temporary items and are never noted
// (a later start must not take them): the self-test's log "qvl_selftest.log", which is read
// once its run has ended, and "MarrowindRez_Extract", the folder a self-extractor proposes
// when its archive names none, which then holds what the user extracted.
std::wstring selftest_log_name();
std::wstring sfx_proposed_folder_name();

// Whether `file_name` (no folder) is a temporary name written by process `pid`:
// "<anything>.tmp_qvl_<pid>" optionally followed by "_<digits>".
bool is_temp_name_of(const std::wstring& file_name, unsigned long pid);

// The id of the process that named one of its work items: a work folder "qvl_<tag>_<pid>" or
// "qvl_<tag>_<pid>_<n>" (<tag> small letters: drag-out, pack drop, conversion, wizard,
// autosave) or a self-extractor's archive "rez_sfx_<pid>.rez" or "rez_sfx_<pid>_<n>.rez"; 0
// for any other name. folder, when given, is set to which of the two the name is.
unsigned long work_item_owner(const std::wstring& file_name, bool* folder = nullptr);

// The process id in a note's file name ("qvl_tmpnote_<pid>_<n>.txt"); 0 for any other name.
unsigned long note_owner_id(const std::wstring& file_name);

// Whether a note is held open by its writer (the writer still runs).
bool note_is_live(const std::wstring& note_path);

// The item a note names ("" when it cannot be read).
std::wstring noted_item(const std::wstring& note_path);

// For a note nobody holds open: removes the item it names when that item carries one of the
// temporary names of the note's process (never anything else), then removes the note. A
// note of a kind this program does not make (an older one's archive kept aside) takes
// nothing. False when the note is live or stays.
bool clear_stale_note(const std::wstring& note_path);

// Clears every stale note in `folder` (the temporary folder when empty).
void clear_stale_notes(const std::wstring& folder = std::wstring());

}  // namespace rez
