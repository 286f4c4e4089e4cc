// One edit of an archive as a process, for bench/edit_memory.sh: the edit goes through the
// same library roads as the window's commands (the ZIP/7z rewrite jobs, the comment editor,
// the REZ save), and the process prints its peak memory when it is done:
//   app_edit_memory <archive> delete <member>
//   app_edit_memory <archive> rename <member> <new name>
//   app_edit_memory <archive> add <disk file>          (added at the top, under its own name)
//   app_edit_memory <archive> comment <text>
//   app_edit_memory <archive> password <new password>  (ZIP and 7z)
//   app_edit_memory <archive> header <text>            (REZ: the header editor's patch)
// Members are named as listed ('/' in ZIP and 7z, '\' in REZ). The archive is edited in
// place; the script measures the process's memory from outside (Wine keeps no peak of its
// private memory). Paths may be given as /unix/paths. Exit code 0 on success.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/operations/rewrites/member_rewrite.h"
#include "archive/place/disk_stamp.h"
#include "archive/rez/rez_header.h"
#include "archive/rez/rez_model.h"
#include "archive/sevenzip/sevenzip_comment.h"
#include "archive/util.h"
#include "archive/zip/zip_writer.h"
#include "bench/host_path.h"

namespace {

int fail(const char* what, const std::wstring& err) {
    std::printf("%s failed: %s\n", what, rez::to_utf8(err).c_str());
    return 1;
}

// The ZIP/7z edits, as the window's jobs make them: a plan over the listing, one rewrite.
int edit_member_archive(const std::wstring& path, const std::string& ext, const std::string& op,
                        const std::vector<std::string>& args) {
    std::wstring err;
    if (op == "comment") {
        const std::wstring text = rez::from_utf8(args[0]);
        // Over the archive as this process found it, as the window's edit places over what it listed.
        rez::DiskStamp as_read;
        if (!rez::take_disk_stamp(path, as_read)) return fail("comment", path);
        const rez::PlaceRule rule = rez::PlaceRule::over(as_read);
        const bool ok = ext == "zip" ? rez::zip_set_comment(path, rule, text, err)
                                     : rez::sevenzip_set_comment(path, rule, text, err);
        return ok ? 0 : fail("comment", err);
    }
    if (op == "password") return rezui::rewrite_with_new_password(path, ext, rez::from_utf8(args[0]), err) ? 0 : fail("password", err);
    std::vector<rezui::ListedName> listing;
    std::wstring comment;
    if (!rezui::list_members(path, ext, listing, comment, err)) return fail("list", err);
    std::vector<rezui::RewriteItem> plan;
    bool found = op == "add";
    for (size_t i = 0; i < listing.size(); ++i) {
        const bool named = op != "add" && listing[i].name == args[0];
        found = found || named;
        if (named && op == "delete") continue;
        rezui::RewriteItem item;
        item.member = i;
        if (named) item.name = args[1];
        plan.push_back(std::move(item));
    }
    if (!found) return fail("find", rez::from_utf8(args[0]));
    if (op == "add") {
        const std::wstring file = host_path(rez::from_utf8(args[0]).c_str());
        // Read as the rewrite writes it, as the window's add does.
        rezui::RewriteItem item;
        if (!rezui::new_item_of_file(rez::to_utf8(file.substr(file.find_last_of(L'\\') + 1)), file, item))
            return fail("read", file);
        plan.push_back(std::move(item));
    }
    return rezui::rewrite_archive_atomic(path, path, ext, std::nullopt, plan, L"", err) ? 0 : fail(op.c_str(), err);
}

// The REZ edits: the model changed as the edit commands change it, then saved over the file.
int edit_rez(const std::wstring& path, const std::string& op, const std::vector<std::string>& args) {
    std::wstring err;
    if (op == "header") {
        rez::DiskStamp as_read;
        if (!rez::take_disk_stamp(path, as_read)) return fail("header", path);
        return rez::write_rez_header_texts(path, as_read, args[0], args[0], err) ? 0 : fail("header", err);
    }
    rez::RezFile model;
    if (!rez::RezFile::open(path, model, err) || !model.load_all_directories(err)) return fail("open", err);
    if (op == "delete" && !model.remove_entries(args[0])) return fail("delete", rez::from_utf8(args[0]));
    if (op == "rename" && !model.rename_entry(args[0], args[1])) return fail("rename", rez::from_utf8(args[0]));
    if (op == "comment") model.comment = rez::from_utf8(args[0]);
    std::string added;
    if (op == "add" && !model.add_file("", host_path(rez::from_utf8(args[0]).c_str()), added))
        return fail("add", rez::from_utf8(args[0]));
    return model.save(path, err) ? 0 : fail("save", err);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: app_edit_memory <archive> delete|rename|add|comment|password|header <args>\n");
        return 2;
    }
    const std::wstring path = host_path(rez::from_utf8(argv[1]).c_str());
    const std::string ext = rez::to_lower_ascii(rez::extension_of(rez::to_utf8(path)));
    const std::string op = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    if (op == "rename" && args.size() < 2) return 2;
    return ext == "rez" ? edit_rez(path, op, args) : edit_member_archive(path, ext, op, args);
}
