/*
 * Writes and removes the program's Explorer entries under HKEY_CLASSES_ROOT. One is a cascading
 * menu verb on files, folders and folder backgrounds, whose items live under one shared subcommand
 * key. The other is the New-menu entry for .rez, backed by an empty template file next to the
 * program. install_context_menus first deletes every older key layout (earlier verb names,
 * top-level keys, old pack verbs), so only one layout remains. The presence tests each read a
 * single key.
 */
#include "app/shell/context_menu.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/shell/elevation.h"
#include "app/shell/elevation_internal.h"
#include "app/shell/file_association.h"
#include "app/shell/registry_ops.h"
#include "archive/util.h"
#include "archive/place/replace_file.h"
#include "archive/files/win_handle.h"

namespace rezui {
namespace {

constexpr const wchar_t* kCascadeVerb = L"0ZVellox.Menu";  // "0Z" sorts it near the top of the menu
// A key under HKEY_CLASSES_ROOT holding the submenu items. Each cascade's ExtendedSubCommandsKey
// names it, so all three classes share one set of items.
constexpr const wchar_t* kSubCommands = L"Vellox.MenuCmds";
constexpr std::array<const wchar_t*, 3> kMenuClasses = {L"*", L"Directory", L"Directory\\Background"};
// Verb keys of an earlier layout, deleted by both install_context_menus and
// uninstall_context_menus.
constexpr std::array<const wchar_t*, 3> kOlderMenuVerbs = {L"*\\shell\\Vellox.Menu", L"Directory\\shell\\Vellox.Menu",
                                                           L"Directory\\Background\\shell\\Vellox.Menu"};
// Top-level keys of older layouts, deleted only by install_context_menus.
constexpr std::array<const wchar_t*, 6> kOlderTopKeys = {L"Vellox.Open",   L"Vellox.Pack", L"Vellox.Convert",
                                                         L"Vellox.Unpack", L"Vellox.Hdr",  L"VelloxMenu"};

struct PackVerbKey {
    HKEY root;
    const wchar_t* key;
};
// Pack verbs in both HKCR and the user's classes. They are removed through uninstall_pack_verbs,
// which reruns elevated when this process is not.
const std::array<PackVerbKey, 7> kOldPackVerbs = {{
    {HKEY_CLASSES_ROOT, L"*\\shell\\Vellox.PackFile"},
    {HKEY_CLASSES_ROOT, L"Directory\\shell\\Vellox.PackDir"},
    {HKEY_CLASSES_ROOT, L"Folder\\shell\\Vellox.PackDir"},
    {HKEY_CLASSES_ROOT, L"Directory\\Background\\shell\\Vellox.PackDir"},
    {HKEY_CURRENT_USER, L"Software\\Classes\\Directory\\shell\\Vellox.PackDir"},
    {HKEY_CURRENT_USER, L"Software\\Classes\\Folder\\shell\\Vellox.PackDir"},
    {HKEY_CURRENT_USER, L"Software\\Classes\\Directory\\Background\\shell\\Vellox.PackDir"},
}};

// One submenu item: word names its key, and order both sorts the item and prefixes its key name.
struct SubCommand {
    const wchar_t* word;
    const wchar_t* label;
    const wchar_t* argument;  // nullptr: the command opens the item
    int order;
};
constexpr std::array<SubCommand, 5> kSubCommandTable = {{
    {L"Open", L"打开数据包", nullptr, 10},
    {L"Convert", L"转换数据包格式", L"--convert", 20},
    {L"Unpack", L"解压到当前目录", L"--extract-here", 30},
    {L"Hdr", L"编辑数据包文件头", L"--edit-header", 40},
    {L"Pack", L"将目标添加到数据包", L"--pack", 50},
}};

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The order goes in as three zero-padded digits before the word, so 10 and Open give
// "...010.Open", and the by-name order of the keys matches the numeric order for orders up to 999.
std::wstring subcommand_key(const SubCommand& row) {
    wchar_t name[64] = {};
    swprintf(name, 64, L"Vellox.%03d.%ls", row.order, row.word);
    return std::wstring(kSubCommands) + L"\\shell\\" + name;
}

std::wstring cascade_key(const std::wstring& class_key) { return class_key + L"\\shell\\" + kCascadeVerb; }

// An empty REZ archive: the fixed header and a root directory of size 0 at the end of the file.
std::vector<uint8_t> empty_rez_template() {
    // Starts as 168 zero bytes. put_text fills its field with spaces, then copies the text without
    // its terminator, so the padding stays after the text.
    std::vector<uint8_t> bytes(168, 0);
    auto put_text = [&](size_t at, const char* text, size_t field) {
        std::memset(bytes.data() + at, ' ', field);
        std::memcpy(bytes.data() + at, text, std::strlen(text));
    };
    bytes[0] = 0x0D;
    bytes[1] = 0x0A;
    put_text(2, "RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.", 60);
    bytes[62] = 0x0D;
    bytes[63] = 0x0A;
    put_text(64, "LithTech Resource File", 60);
    bytes[124] = 0x0D;
    bytes[125] = 0x0A;
    bytes[126] = 0x1A;
    rez::store_u32le(bytes.data() + 127, 1);
    rez::store_u32le(bytes.data() + 131, 168);
    rez::store_u32le(bytes.data() + 135, 0);
    rez::store_u32le(bytes.data() + 139, 0);
    rez::store_u32le(bytes.data() + 143, 168);
    return bytes;
}

void delete_old_pack_verbs() {
    // Each key is deleted whether or not it exists, and no result is checked.
    for (const auto& entry : kOldPackVerbs) reg_delete_tree(entry.root, entry.key);
    notify_shell_assoc_changed();
}

}  // namespace

bool install_menu_subcommands() {
    std::wstring exe = program_path();
    // Removing the whole subcommand key first keeps items from an earlier, longer table from
    // remaining.
    remove_menu_subcommands();
    auto rows = kSubCommandTable;
    // A write failure below returns false at once and leaves the rows already written in place.
    std::stable_sort(rows.begin(), rows.end(), [](const SubCommand& a, const SubCommand& b) { return a.order < b.order; });
    for (const auto& row : rows) {
        std::wstring key = subcommand_key(row);
        // Only the label and command writes are checked; a failed icon write still leaves a
        // working item.
        if (!reg_write_string(HKEY_CLASSES_ROOT, key, L"", row.label)) return false;
        reg_write_string(HKEY_CLASSES_ROOT, key, L"Icon", quoted(exe) + L",0");
        std::wstring command = quoted(exe);
        if (row.argument) command += std::wstring(L" ") + row.argument;
        // %V passes the selected item's path, which also covers a folder background where no file
        // is selected.
        command += L" \"%V\"";
        if (!reg_write_string(HKEY_CLASSES_ROOT, key + L"\\command", L"", command)) return false;
    }
    return true;
}

void remove_menu_subcommands() { reg_delete_tree(HKEY_CLASSES_ROOT, kSubCommands); }

bool install_cascade_menu(const std::wstring& class_key) {
    std::wstring key = cascade_key(class_key);
    // MUIVerb gives the visible caption, and ExtendedSubCommandsKey fills the cascade from the
    // shared key; only these two writes are checked.
    if (!reg_write_string(HKEY_CLASSES_ROOT, key, L"MUIVerb", L"Quarvel")) return false;
    reg_write_string(HKEY_CLASSES_ROOT, key, L"Icon", quoted(program_path()) + L",0");
    if (!reg_write_string(HKEY_CLASSES_ROOT, key, L"ExtendedSubCommandsKey", kSubCommands)) return false;
    reg_write_string(HKEY_CLASSES_ROOT, key, L"MultiSelectModel", L"Document");
    return true;
}

void remove_cascade_menu(const std::wstring& class_key) { reg_delete_tree(HKEY_CLASSES_ROOT, cascade_key(class_key)); }

bool install_context_menus() {
    // Clears the current layout and every older one before writing, so a reinstall over any of
    // them leaves a single menu.
    for (const wchar_t* cls : kMenuClasses) remove_cascade_menu(cls);
    for (const wchar_t* key : kOlderMenuVerbs) reg_delete_tree(HKEY_CLASSES_ROOT, key);
    remove_menu_subcommands();
    for (const wchar_t* key : kOlderTopKeys) reg_delete_tree(HKEY_CLASSES_ROOT, key);
    // May start an elevated copy to remove the old pack verbs; its result is not checked.
    uninstall_pack_verbs();
    if (!install_menu_subcommands()) return false;
    for (const wchar_t* cls : kMenuClasses)
        if (!install_cascade_menu(cls)) return false;
    notify_shell_assoc_changed();
    return true;
}

bool uninstall_context_menus() {
    // Removes only the cascades, their older verb keys and the subcommands; the older top keys and
    // pack verbs stay. The result is always true.
    for (const wchar_t* cls : kMenuClasses) remove_cascade_menu(cls);
    for (const wchar_t* key : kOlderMenuVerbs) reg_delete_tree(HKEY_CLASSES_ROOT, key);
    remove_menu_subcommands();
    notify_shell_assoc_changed();
    return true;
}

bool uninstall_pack_verbs() {
    if (should_rerun_elevated()) return run_elevated(L"--elevate-uninstall-pack");
    delete_old_pack_verbs();
    return true;
}

std::wstring module_directory() {
    std::wstring exe = program_path();
    size_t slash = exe.rfind(L'\\');
    // A path without a backslash gives an empty folder, which write_shellnew_template treats as
    // failure; an empty program_path does the same.
    if (slash == std::wstring::npos) return {};
    return exe.substr(0, slash);
}

bool write_shellnew_template(std::wstring& path_out) {
    std::wstring dir = module_directory();
    if (dir.empty()) return false;
    DeleteFileW((dir + L"\\template.rez").c_str());  // the template of earlier versions
    std::wstring path = dir + L"\\template.tao";
    std::vector<uint8_t> bytes = empty_rez_template();
    // The program's own file, in its own folder: written whole beside it and moved in, so a
    // failed write never leaves a cut template for Explorer to copy.
    std::wstring err;
    if (!rez::place_bytes(path, rez::PlaceRule::own_file(), bytes.data(), bytes.size(), err)) return false;
    path_out = path;
    return true;
}

bool install_shellnew() {
    std::wstring path;
    if (!write_shellnew_template(path)) return false;
    // Not checked: the template is the part that must exist; a refused write shows in the
    // presence test the settings dialog makes afterwards.
    reg_write_string(HKEY_CLASSES_ROOT, L".rez\\ShellNew", L"FileName", path);
    reg_write_string(HKEY_CLASSES_ROOT, L".rez\\ShellNew", L"ItemName", L"新建 REZ 数据包");
    notify_shell_assoc_changed();
    return true;
}

bool uninstall_shellnew() {
    reg_delete_tree(HKEY_CLASSES_ROOT, L".rez\\ShellNew");
    notify_shell_assoc_changed();
    return true;
}

// Only the cascade under * is tested; the two folder classes are not checked.
bool is_context_menu_installed() { return reg_key_exists(HKEY_CLASSES_ROOT, cascade_key(L"*")); }

// Tests the key only, not whether the template file exists.
bool is_shellnew_installed() { return reg_key_exists(HKEY_CLASSES_ROOT, L".rez\\ShellNew"); }

}  // namespace rezui
