// The archive browser: the list view with its paged rows, the folder tree, navigation
// inside the open archive and on disk, and the selection queries every command uses.
// Everything here runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/rez/rez_model.h"

namespace rezui {

// One list row. The list is virtual: it holds no rows, it asks for each cell it shows.
struct ListRow {
    std::wstring key;  // archive display path / local file name / parent target / empty
    std::wstring text;
    std::wstring type_text;
    std::wstring id_text;
    std::wstring size_text;
    std::wstring modified_text;
    std::wstring created_text;
    bool is_local = false;
    std::wstring local_path;
    bool local_is_dir = false;
    uint64_t file_size = 0;
    uint64_t size = 0;
    bool is_parent_row = false;
    bool is_dir = false;
    bool is_load_more = false;
    std::string name_utf8;
    std::wstring icon_source;
    bool is_texture = false;
    int icon = 1;  // the image shown: set when the row is first shown, then its thumbnail's
};

// Rows are shown this many at a time; the load-more row fetches the next page.
constexpr size_t kListPageSize = 500;

// All rows of the current listing in display order ("[..]" and load-more rows excluded), owned
// by this vector; the first list_next_row of them are shown.
extern std::vector<ListRow*> list_rows;
extern size_t list_next_row;
// Guards fill_tree against the tree notifications it raises itself.
extern bool tree_filling;

std::wstring format_size(uint64_t bytes);
std::wstring entry_display_path(const rez::Entry& entry, const std::wstring& folder);
// True when the extension of a UTF-8 file name is png, dtx or tga (any case).
bool is_texture_name(const std::string& name_utf8);

void refresh_list();
void fill_local_list();
int append_list_page();
void load_more_rows();
void autosize_list_columns();
int row_icon_index(const ListRow* row);
bool compare_archive_rows(const rez::Entry& a, const rez::Entry& b);
bool compare_local_rows(const ListRow* a, const ListRow* b);

// Frees every row record (shown or not) and empties the list view; the main window
// calls it when it is destroyed.
void clear_list_rows();
// The row record of a list item, or null.
ListRow* row_of_item(int item);
// The number of items the list shows ("[..]" and the load-more row included).
int shown_item_count();
// Answers the list's questions about its rows (a cell's text and image, the row a typed name
// starts); true when header was one, with what the list takes back in result.
bool answer_list_query(const NMHDR* header, LRESULT& result);
// Chooses every row that stands for an entry ("[..]" and the load-more row stay unchosen).
void select_all_list_rows();

// While it lives, the list changes a large choice of rows without drawing each row it changes
// (the list would otherwise redraw item by item); it is drawn once after. Wraps the list's own
// handling of a key or a click, or a change the program makes to every row (every_row).
class QuietSelectionChange {
public:
    explicit QuietSelectionChange(HWND list, bool every_row = false);
    ~QuietSelectionChange();
    QuietSelectionChange(const QuietSelectionChange&) = delete;
    QuietSelectionChange& operator=(const QuietSelectionChange&) = delete;

private:
    HWND list_ = nullptr;
};

void fill_tree();
void navigate_vdir(const std::wstring& folder);
void navigate_local(const std::wstring& sub_path);
void open_local_folder(const std::wstring& path);
void reveal_archive_path(const std::wstring& path);
void update_status_summary();
// A job's result the user has to see (entries it replaced): the summary in the status bar
// leads with it until the next job starts. Empty clears it.
void set_status_result(const std::wstring& text);
// Takes the last result off the status bar; nothing is redrawn when there is none.
void clear_status_result();

// A selected row as the commands act on it: its path (the archive path of an entry, the disk
// path of a local row) and, for a row of the open archive, whether it shows a file or a
// folder. An archive may hold a file and a folder of one name side by side, so every lookup
// of a selected entry asks for the row's kind (any for local rows).
struct EntryKey {
    std::wstring path;
    rez::EntryKind kind = rez::EntryKind::any;
};

std::wstring first_selected_path();
EntryKey first_selected_key();
std::vector<EntryKey> selected_item_keys();
std::vector<std::wstring> selected_item_paths();
bool first_selected_is_dir();
// The kind of entry the first selected row of the open archive shows (any for other rows).
rez::EntryKind first_selected_kind();
bool first_selected_is_load_more();
bool first_selected_is_parent_row();

}  // namespace rezui
