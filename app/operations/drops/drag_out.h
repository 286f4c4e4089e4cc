// Dragging the list's selected rows out into Explorer or onto the desktop.
// A real folder's rows travel as a file list that Explorer copies itself. Archive entries
// travel as empty placeholders; the drop is cancelled at release and the program extracts
// the entries into the folder under the cursor (app/operations/drops/drop_target.h).
// The placeholders, the copy and the extraction run on a worker; the interface thread waits
// for them, handling its messages meanwhile.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "app/browser/browser.h"
#include "archive/rez/rez_model.h"

namespace rezui {

// The list view's previous window procedure, kept when it is subclassed.
extern WNDPROC list_drag_previous;
LRESULT CALLBACK list_drag_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Drags the selected rows and carries the drop through to its end.
void begin_drag_out();

// ---- the drag's data ----------------------------------------------------------------

// A DROPFILES block (wide paths, each NUL-terminated, then one more NUL); null on failure.
HGLOBAL build_drop_block(const std::vector<std::wstring>& paths);
// The drag's block: the real paths in file-system mode; in archive mode one placeholder
// per entry (a folder for a folder's row), made in folder. Null when it cannot be built.
HGLOBAL make_hdrop(const std::vector<EntryKey>& keys, bool fs_mode, const std::wstring& folder);
// The file name an entry of the open archive is dropped under, made safe for the file
// system; empty when the name would leave the target folder (the entry is then skipped).
std::wstring entry_file_name(const EntryKey& key);
// "<temp>\qvl_dragout_<pid>".
std::wstring dragout_folder_path();

// Created with one reference each; Release deletes at zero.
IDropSource* new_drop_source(bool fs_mode);
// Takes ownership of block.
IDataObject* new_drag_data_object(HGLOBAL block);

// ---- doing the drop ourselves ---------------------------------------------------------

struct CopyOutcome {
    int copied = 0;
    int skipped = 0;  // left alone: the user kept an existing target, or source and target are one
    int failed = 0;
    bool stopped = false;  // the user stopped the copy; the rest was not copied
};
// Copies real paths into folder when Explorer dropped nothing, as every copy into a folder
// does (app/operations/drops/local_copy.h): a folder is never copied into itself, an existing file
// is replaced only when the user agrees, and each item is logged. Counts are of files.
CopyOutcome copy_to_drop_folder(const std::vector<std::wstring>& paths, const std::wstring& folder);

// Extracts the entries of the open archive into folder; true when every entry that could
// be written was written and is found there afterwards (unsafe names are skipped and
// reported).
bool extract_keys_to_dir(const std::vector<EntryKey>& keys, const std::wstring& folder);
void remove_dragout_folder(const std::wstring& folder);

}  // namespace rezui
