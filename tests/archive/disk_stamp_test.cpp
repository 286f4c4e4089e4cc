// An open REZ whose file another program replaced or changed is neither read through nor
// written from the tree read before; the model's own saves keep it usable.
#include <gtest/gtest.h>

#include <functional>

#include "archive/place/disk_stamp.h"
#include "archive/extract/extract_run.h"
#include "archive/extract/member_extract.h"
#include "archive/place/open_archive_check.h"
#include "archive/rez/rez_model.h"
#include "archive/zip/zip_writer.h"
#include "rez_test_util.h"
#include "test_support.h"

using namespace reztest;

namespace {

struct Fixture : qvltest::ScratchDir {
    Fixture() : qvltest::ScratchDir(L"stamp") {}

    // alpha.txt, beta.txt and Sub\gamma.txt, saved at name.
    std::wstring archive(const std::wstring& name, const std::string& salt) {
        rez::RezFile m(*this / name);
        std::string out;
        for (const char* leaf : {"alpha", "beta"}) {
            EXPECT_TRUE(qvltest::write_text(*this / (rez::from_utf8(leaf) + L".txt"), salt + leaf));
            EXPECT_TRUE(m.add_file("", *this / (rez::from_utf8(leaf) + L".txt"), out));
        }
        EXPECT_TRUE(qvltest::write_text(*this / L"gamma.txt", salt + "gamma"));
        EXPECT_TRUE(m.create_directory("Sub", out));
        EXPECT_TRUE(m.add_file("Sub", *this / L"gamma.txt", out));
        std::wstring err;
        EXPECT_TRUE(m.save(*this / name, err)) << rez::to_utf8(err);
        return *this / name;
    }
};

Bytes bytes_of(const std::wstring& path) {
    Bytes b;
    rez::read_file(path, b);
    return b;
}

void set_write_time(const std::wstring& path, const FILETIME& t) {
    rez::FileHandle f(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f);
    ASSERT_TRUE(SetFileTime(f.get(), nullptr, nullptr, &t));
}

FILETIME write_time(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa);
    return fa.ftLastWriteTime;
}

// Each way another program leaves the open archive changed, against each way the model
// reads or writes it: every one refused with the one text, the file and the target as they
// were.
TEST(DiskStamp, AChangedArchiveIsNeitherReadThroughNorWrittenFromTheTreeReadBefore) {
    struct Change {
        const char* name;
        std::function<void(Fixture&, const std::wstring&)> apply;
    };
    const Change changes[] = {
        {"another archive copied over it",
         [](Fixture& f, const std::wstring& path) {
             const std::wstring other = f.archive(L"other.rez", "a much longer different content ");
             ASSERT_TRUE(CopyFileW(other.c_str(), path.c_str(), FALSE));
         }},
        {"its header patched in place, size and time kept",
         [](Fixture&, const std::wstring& path) {
             const FILETIME before = write_time(path);
             Bytes b = bytes_of(path);
             b[70] = 'Z';
             ASSERT_TRUE(qvltest::write_bytes(path, b.data(), b.size()));
             set_write_time(path, before);
         }},
        {"rewritten with the same bytes later",
         [](Fixture&, const std::wstring& path) {
             FILETIME t = write_time(path);
             t.dwHighDateTime += 1;
             set_write_time(path, t);
         }},
    };
    using Road = std::function<bool(rez::RezFile&, Fixture&, std::wstring&)>;
    const std::pair<const char*, Road> roads[] = {
        {"read one entry",
         [](rez::RezFile& m, Fixture&, std::wstring& err) {
             std::vector<uint8_t> out;
             return m.read_entry_data(*m.find_entry("alpha.txt"), out, err);
         }},
        {"read a folder not read yet", [](rez::RezFile& m, Fixture&, std::wstring& err) { return m.load_directory("Sub", err); }},
        {"extract one entry",
         [](rez::RezFile& m, Fixture& f, std::wstring& err) {
             rez::ExtractRecord record;
             const bool ok = m.extract("alpha.txt", f / L"out", rez::ExtractControl(), record);
             err = ok ? std::wstring() : rez::extract_error_of(record);
             return ok;
         }},
        {"extract all", [](rez::RezFile& m, Fixture& f, std::wstring& err) { return m.extract_to_directory(f / L"out", err); }},
        {"save over itself (an edit)",
         [](rez::RezFile& m, Fixture&, std::wstring& err) {
             m.remove_entries("alpha.txt");
             return m.save(m.path, err);
         }},
        {"save elsewhere (a conversion)",
         [](rez::RezFile& m, Fixture& f, std::wstring& err) { return m.save(f / L"out.rez", err); }},
    };
    for (const Change& change : changes) {
        for (const auto& [road_name, road] : roads) {
            SCOPED_TRACE(std::string(change.name) + " / " + road_name);
            Fixture f;
            const std::wstring path = f.archive(L"x.rez", "");
            rez::RezFile m;
            std::wstring err;
            ASSERT_TRUE(rez::RezFile::open(path, m, err)) << rez::to_utf8(err);
            change.apply(f, path);
            const Bytes changed = bytes_of(path);
            err.clear();
            EXPECT_FALSE(road(m, f, err));
            EXPECT_EQ(err, rez::kChangedOutsideText);
            EXPECT_EQ(bytes_of(path), changed);
            EXPECT_EQ(GetFileAttributesW((f / L"out").c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetFileAttributesW((f / L"out.rez").c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
}

// Each check of a file against its stamp, over each state the file can be found in: only the
// file as stamped passes; one changed, one gone and one that cannot be looked at are each
// refused with their own words. What cannot be checked never passes as unchanged.
TEST(DiskStamp, EachCheckPassesOnlyTheFileAsStamped) {
    using Check = bool (*)(const std::wstring&, const rez::DiskStamp&, std::wstring&);
    const std::pair<const char*, Check> checks[] = {
        {"whole", static_cast<Check>(rez::still_as_stamped)},
        {"quick", rez::still_as_stamped_quick},
        {"by attributes", rez::still_as_stamped_by_attributes},
    };
    enum class State { as_stamped, rewritten_later, deleted, not_to_be_looked_at };
    const struct {
        const char* what;
        State state;
        const wchar_t* said;  // nullptr: passes
    } states[] = {
        {"as stamped", State::as_stamped, nullptr},
        {"rewritten later with the same bytes", State::rewritten_later, rez::kChangedOutsideText},
        {"deleted", State::deleted, rez::kMissingOutsideText},
        // The system answers a name it will not look up as it answers for a folder nobody
        // may look into or a share that has gone: not "no such file".
        {"there, but its attributes cannot be read", State::not_to_be_looked_at, rez::kUncheckableText},
    };
    for (const auto& [check_name, check] : checks)
        for (const auto& st : states) {
            SCOPED_TRACE(std::string(check_name) + " / " + st.what);
            Fixture f;
            std::wstring path = f.archive(L"x.rez", "");
            rez::DiskStamp stamp;
            ASSERT_TRUE(rez::take_disk_stamp(path, stamp));
            if (st.state == State::rewritten_later) {
                FILETIME t = write_time(path);
                t.dwHighDateTime += 1;
                set_write_time(path, t);
            } else if (st.state == State::deleted) {
                ASSERT_TRUE(DeleteFileW(path.c_str()));
            } else if (st.state == State::not_to_be_looked_at) {
                path += L"?";
                WIN32_FILE_ATTRIBUTE_DATA data{};
                ASSERT_FALSE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
                ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
            }
            std::wstring err;
            EXPECT_EQ(check(path, stamp, err), st.said == nullptr);
            if (st.said) {
                EXPECT_EQ(err, st.said) << rez::to_utf8(err);
            }
        }
}

// The model's own writes are its own: an edit after a save, and a model saved under a new
// name, go on without a refusal.
TEST(DiskStamp, TheModelsOwnSavesKeepItUsable) {
    Fixture f;
    const std::wstring path = f.archive(L"x.rez", "");
    rez::RezFile m;
    std::wstring err;
    ASSERT_TRUE(rez::RezFile::open(path, m, err));
    ASSERT_TRUE(m.remove_entries("alpha.txt"));
    ASSERT_TRUE(m.save(path, err)) << rez::to_utf8(err);
    ASSERT_TRUE(m.remove_entries("beta.txt"));
    ASSERT_TRUE(m.save(path, err)) << rez::to_utf8(err);
    ASSERT_TRUE(m.save(f / L"y.rez", err)) << rez::to_utf8(err);
    ASSERT_TRUE(m.load_directory("Sub", err)) << rez::to_utf8(err);
    std::vector<uint8_t> out;
    ASSERT_TRUE(m.read_entry_data(*m.find_entry("Sub\\gamma.txt"), out, err)) << rez::to_utf8(err);
    EXPECT_EQ(std::string(out.begin(), out.end()), "gamma");
    // The model now describes y.rez: x.rez changing is no concern of it.
    ASSERT_TRUE(qvltest::write_text(path, "gone"));
    EXPECT_TRUE(m.extract_to_directory(f / L"out", err)) << rez::to_utf8(err);
}

}  // namespace

namespace {
const rez::RezFile* shown_model = nullptr;
const rez::RezFile* shown() { return shown_model; }
}  // namespace

// The archive the window shows, deleted by another program, extracted by its path (the pack
// dialog's and the wizard's road): named as gone, as the window's own roads name it; any
// other missing archive keeps the reader's own words.
TEST(DiskStamp, TheShownArchiveGoneIsNamedSoWhenExtractedByItsPath) {
    Fixture f;
    std::wstring err;
    std::vector<rez::ArchiveItem> items;
    items.emplace_back("a.txt", std::vector<uint8_t>{'a'});
    ASSERT_TRUE(rez::zip_create(f / L"x.zip", rez::PlaceRule::own_file(), items, L"", err)) << rez::to_utf8(err);
    for (const std::wstring path : {f.archive(L"x.rez", ""), f / L"x.zip"}) {
        SCOPED_TRACE(rez::to_utf8(path));
        rez::RezFile model;
        model.path = path;
        rez::DiskStamp stamp;
        ASSERT_TRUE(rez::take_disk_stamp(path, stamp));
        model.read_from = stamp;
        shown_model = &model;
        rez::set_open_archive_source(shown);
        ASSERT_TRUE(DeleteFileW(path.c_str()));
        rez::ExtractRecord record;
        EXPECT_FALSE(rez::extract_archive(path, f / L"out", {}, record));
        EXPECT_EQ(record.failure(), rez::kMissingOutsideText);
        rez::set_open_archive_source(nullptr);
        EXPECT_FALSE(rez::extract_archive(path, f / L"out", {}, record));
        EXPECT_NE(record.failure(), rez::kMissingOutsideText);
        EXPECT_FALSE(record.failure().empty());
        shown_model = nullptr;
    }
}
