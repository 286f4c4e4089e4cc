// What the search finds: the matcher over a small model (a table of queries), the size
// text, the unpack target names, and the worker over real REZ files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/tools/search/search_match.h"
#include "app/tools/search/search_worker.h"
#include "archive/rez/rez_model.h"
#include "archive/util.h"
#include "search_test_support.h"
#include "test_support.h"

namespace {

// Every file gets size 10, which is why a hit's size column reads "10 B" in the column test below;
// a hidden entry is built by passing true as the last argument.
rez::Entry file(const std::string& name, const std::string& ext, uint32_t id, bool hidden = false) {
    rez::Entry e;
    e.name = name;
    e.ext = ext;
    e.id = id;
    e.size = 10;
    e.hidden = hidden;
    return e;
}

// Builds a directory entry; only its name and children are set, so it has no extension or id to
// match against.
rez::Entry folder(const std::string& name, std::vector<rez::Entry> children) {
    rez::Entry e;
    e.is_dir = true;
    e.name = name;
    e.children = std::move(children);
    return e;
}

// The root is an unnamed directory. Ids 12, 120 and 312 all contain "12" as digits, so id matching
// can be told apart from whole-number matching. A hidden file and two folders are included to show
// what is never listed. One name is a non-ASCII UTF-8 name.
rez::Entry sample_root() {
    rez::Entry root;
    root.is_dir = true;
    root.children = {folder("Maps", {file("tree", "DAT", 12), file("treehide", "DAT", 13, true)}),
                     file("X", "LTB", 120), file("abc", "TXT", 312), file("\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D", "TXT", 7),
                     folder("treedir", {})};
    return root;
}

struct MatchCase {
    const wchar_t* keyword;
    bool case_sensitive, whole_word, name, type, id;
    std::vector<std::wstring> hits;  // names with extension, in result order
};

// Hits are expected in tree order: the Maps folder comes first. Id queries compare numbers, so
// "0012" and "+12" find only id 12, while a plain "12" also finds 120 and 312.
TEST(SearchMatch, QueriesFindTheEntriesOfTheMatchingTable) {
    const std::wstring chinese = rez::from_utf8("\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D.txt");
    const MatchCase cases[] = {
        {L"ABC", false, false, true, true, true, {L"abc.txt"}},
        {L"ABC", true, false, true, true, true, {}},
        {L"X.LTB", true, false, true, false, false, {}},  // the shown extension is lower case
        {L"X.ltb", true, false, true, false, false, {L"X.ltb"}},
        {L"LTB", true, false, false, true, false, {L"X.ltb"}},
        {L"tree", false, true, true, true, true, {L"tree.dat"}},
        {L"tree.dat", false, true, true, true, true, {L"tree.dat"}},
        {L"tre", false, true, true, true, true, {}},
        {L"tre", false, false, true, true, true, {L"tree.dat"}},  // never the hidden one nor the folder
        {L"12", false, false, false, false, true, {L"tree.dat", L"X.ltb", L"abc.txt"}},
        {L"12", false, true, false, false, true, {L"tree.dat"}},
        {L"0012", false, false, false, false, true, {L"tree.dat"}},
        {L"+12", false, false, false, false, true, {L"tree.dat"}},
        {L"12", false, false, true, true, false, {}},  // ids are not names
        {L"\x4E2D\x6587", false, false, true, true, true, {chinese}},
        {L"txt", false, false, false, true, false, {L"abc.txt", chinese}},
        {L"treehide", false, false, true, true, true, {}},
        {L"Maps", false, false, true, true, true, {}},
    };
    // Built once and shared by every case, since matching does not change the tree.
    const rez::Entry root = sample_root();
    for (const MatchCase& c : cases) {
        rezui::SearchQuery q{c.keyword, c.case_sensitive, c.whole_word, c.name, c.type, c.id};
        std::vector<rezui::SearchResult> out;
        // The source argument is empty here; with an empty prefix, a hit's virtual path starts at
        // the root's children.
        rezui::collect_search_matches(root, L"", q, L"", out);
        std::vector<std::wstring> names;
        for (const rezui::SearchResult& r : out) names.push_back(r.name);
        EXPECT_EQ(names, c.hits) << rez::to_utf8(c.keyword) << " case=" << c.case_sensitive
                                 << " whole=" << c.whole_word << " name/type/id=" << c.name << c.type << c.id;
    }
}

// Whole-word "tree" leaves only tree.dat. Its virtual path joins the folder and the name without
// extension, using a backslash.
TEST(SearchMatch, AHitCarriesItsColumnsAndPathInsideTheArchive) {
    std::vector<rezui::SearchResult> out;
    // The name/type/id flags keep their defaults, which still match by name, since the hit is
    // found.
    rezui::collect_search_matches(sample_root(), L"", rezui::SearchQuery{L"tree", false, true}, L"C:\\a.rez", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, L"tree.dat");
    EXPECT_EQ(out[0].type, L"DAT");
    EXPECT_EQ(out[0].id_text, L"12");
    EXPECT_EQ(out[0].size_text, L"10 B");
    EXPECT_EQ(out[0].virtual_path, L"Maps\\tree");
    EXPECT_EQ(out[0].source, L"C:\\a.rez");
}

// Below 1024 bytes the text is whole bytes. KB has one decimal (1536 / 1024 = 1.5), while MB and
// GB have two. Trimming removes only trailing blanks and tabs.
TEST(SearchMatch, SizeTextAndKeywordTrimming) {
    const std::pair<uint32_t, const wchar_t*> sizes[] = {{0, L"0 B"},           {1023, L"1023 B"},
                                                         {1024, L"1.0 KB"},     {1536, L"1.5 KB"},
                                                         {1048576, L"1.00 MB"}, {1073741824u, L"1.00 GB"}};
    for (const auto& s : sizes) EXPECT_EQ(rezui::search_size_text(s.first), s.second) << s.first;
    EXPECT_EQ(rezui::trim_trailing_blanks(L"  abc  \t"), L"  abc");
    EXPECT_EQ(rezui::trim_trailing_blanks(L" \t "), L"");
}

// ---- the worker -------------------------------------------------------------------------


// A message-only window that keeps what the worker posts.
struct Inbox {
    // A message-only window (parent HWND_MESSAGE), so the worker's posts land in this thread's
    // queue and nothing is shown.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    std::vector<rezui::SearchProgress> items;
    std::vector<rezui::SearchResult> results;
    std::vector<std::wstring> unreadable;
    int done = 0;
    WPARAM done_wparam = 0;
    ~Inbox() { DestroyWindow(window); }
    // Each posted lParam is a heap object handed over with the message. Wrapping it in unique_ptr
    // deletes it once its fields are copied.
    void drain() {
        MSG msg;
        // The filter takes the whole message range from WM_SEARCH_ITEM to WM_SEARCH_DONE, and
        // anything other than an item is read as the final outcome.
        while (PeekMessageW(&msg, window, rezui::WM_SEARCH_ITEM, rezui::WM_SEARCH_DONE, PM_REMOVE)) {
            if (msg.message == rezui::WM_SEARCH_ITEM) {
                std::unique_ptr<rezui::SearchProgress> p(reinterpret_cast<rezui::SearchProgress*>(msg.lParam));
                items.push_back(*p);
            } else {
                std::unique_ptr<rezui::SearchOutcome> r(reinterpret_cast<rezui::SearchOutcome*>(msg.lParam));
                results = r->hits;
                unreadable = r->unreadable;
                ++done;
                done_wparam = msg.wParam;
            }
        }
    }
};

// The test never deletes the request; it is handed to search_worker. fetch_add returns the old
// counter, so adding 1 gives a run id equal to the counter's new value, which makes this the
// current run.
rezui::SearchRequest* request_for(int mode, HWND window, const std::wstring& keyword,
                                  std::vector<std::wstring> archives) {
    auto* r = new rezui::SearchRequest;
    r->mode = mode;
    r->run_id = rezui::search_run_id.fetch_add(1) + 1;
    r->dialog = window;
    r->query.keyword = keyword;
    r->archives = std::move(archives);
    return r;
}

TEST(SearchWorker, FolderSearchKeepsOneReportWaitingSkipsBrokenArchivesAndPostsOneResult) {
    qvltest::ScratchDir dir(L"sworker");
    std::vector<std::wstring> archives;
    for (int i = 0; i < 5; ++i) {
        archives.push_back(dir / (L"a" + std::to_wstring(i) + L".rez"));
        if (i == 2) {
            ASSERT_TRUE(qvltest::write_bytes(archives.back(), reinterpret_cast<const uint8_t*>("junk"), 4));
            continue;
        }
        // Each readable archive holds one hit in Sub plus a non-matching other.dat, so four
        // archives give four hits.
        stest::make_rez(archives.back(), {{"Sub", L"hit" + std::to_wstring(i) + L".txt", "x"}, {"", L"other.dat", "y"}});
    }
    Inbox inbox;
    // The request uses mode 2, the folder search this test names.
    rezui::SearchRequest* r = request_for(2, inbox.window, L"hit", archives);
    const uint32_t run = r->run_id;
    rezui::search_worker(r);
    inbox.drain();
    // Nothing drew the first report meanwhile: it is the only one sent.
    ASSERT_EQ(inbox.items.size(), 1u);
    EXPECT_EQ(static_cast<int>(inbox.items[0].percent), 33);
    EXPECT_EQ(inbox.items[0].text, L"正在搜索 (1/5)：a0.rez...");
    ASSERT_EQ(inbox.done, 1);
    // The mode sits in the high 16 bits and the run id's low 16 bits below it. For example, mode 2
    // with run 70000 gives (2 << 16) | 4464 = 135536.
    EXPECT_EQ(inbox.done_wparam, (2u << 16) | (run & 0xFFFF));
    ASSERT_EQ(inbox.results.size(), 4u);
    EXPECT_EQ(inbox.results[0].source, archives[0]);
    EXPECT_EQ(inbox.results[3].source, archives[4]);
    // The stored path keeps its own letter case, so only the lower-cased text is compared.
    EXPECT_EQ(rez::to_lower_ascii(rez::to_utf8(inbox.results[3].virtual_path)), "sub\\hit4");
    // The broken one is named with its cause, not taken for an archive without a hit.
    ASSERT_EQ(inbox.unreadable.size(), 1u);
    // rfind(prefix, 0) == 0 means "starts with". The path is followed by a full-width colon, and
    // the next check makes sure a cause follows.
    EXPECT_EQ(inbox.unreadable[0].rfind(archives[2] + L"：", 0), 0u) << rez::to_utf8(inbox.unreadable[0]);
    EXPECT_GT(inbox.unreadable[0].size(), archives[2].size() + 1);
}

TEST(SearchWorker, AStaleRunPostsNothing) {
    qvltest::ScratchDir dir(L"sstale");
    stest::make_rez(dir / L"a.rez", {{"", L"hit.txt", "x"}});
    Inbox inbox;
    rezui::SearchRequest* r = request_for(1, inbox.window, L"hit", {dir / L"a.rez"});
    // The counter now moves past r->run_id, so the worker finds its run out of date.
    rezui::search_run_id.fetch_add(1);  // a newer search started, or the window closed
    rezui::search_worker(r);
    inbox.drain();
    EXPECT_TRUE(inbox.items.empty());
    EXPECT_EQ(inbox.done, 0);
}

TEST(SearchWorker, OpenArchiveSearchReadsItsSnapshotAndLoadsItsFolders) {
    qvltest::ScratchDir dir(L"ssnap");
    stest::make_rez(dir / L"a.rez", {{"Deep", L"hit.txt", "x"}});
    Inbox inbox;
    // Mode 0 with no archive list: the search reads only the snapshot, and its hits carry an empty
    // source.
    rezui::SearchRequest* r = request_for(0, inbox.window, L"hit", {});
    // The snapshot is a separately opened model set before the worker runs, so the hit in folder
    // Deep is found from it.
    r->snapshot = std::make_shared<rez::RezFile>();
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(dir / L"a.rez", *r->snapshot, err));
    rezui::search_worker(r);
    inbox.drain();
    ASSERT_EQ(inbox.done, 1);
    ASSERT_EQ(inbox.results.size(), 1u);
    EXPECT_EQ(inbox.results[0].source, L"");
    EXPECT_TRUE(inbox.items.empty());
}

}  // namespace
