// What the installer takes for its own: a folder beside the target only when it is
// the one its record names (volume, file ID, the value in its marker), opened as
// itself; an installation's list only as checked data, within its bounds; a folder
// as administrators' only when its access list says so.
#include "base/AccessList.h"
#include "tests/TestFiles.h"
#include "update/Record.h"
#include "update/Update.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <functional>

namespace {

using namespace testfiles;

TEST(RecordTest, OnlyTheFolderItsRecordNamesIsTheInstallers) {
    std::string root = FreshFolder("record", "check");
    ASSERT_FALSE(root.empty());
    HeldFolder parent;
    ASSERT_EQ(OpenFolderLevel(Wide(root), nullptr, parent), ERROR_SUCCESS);
    const std::wstring name = L"OrvikBro.new";
    const std::wstring path = JoinPath(parent.FinalPath(), name);
    // Made and recorded as the installer does.
    FolderRecord made;
    {
        HeldFolder folder;
        ASSERT_EQ(CreateFolderIn(parent, name, nullptr, folder), ERROR_SUCCESS);
        made.token = NewRecordToken();
        ASSERT_EQ(WriteMarker(folder, FolderRole::New, L"OrvikBrowser", made.token), ERROR_SUCCESS);
        EntryIdentity identity;
        ASSERT_TRUE(IdentityOf(folder.Handle(), identity));
        made.volume = identity.volume;
        made.id = identity.id;
        made.target = JoinPath(parent.FinalPath(), L"OrvikBrowser");
    }
    struct Row {
        const char* label;
        std::function<void(FolderRecord&)> change;  // of the record written
        std::function<void()> plant;                // at the folder's name, undone by `undo`
        std::function<void()> undo;
        bool match;
    };
    const std::string folder = root + "\\OrvikBro.new", aside = root + "\\moved";
    const Row rows[] = {
        {"a match", [](FolderRecord&) {}, [] {}, [] {}, true},
        {"another volume serial", [](FolderRecord& r) { r.volume ^= 1; }, [] {}, [] {}, false},
        {"another file ID", [](FolderRecord& r) { r.id ^= 1; }, [] {}, [] {}, false},
        {"another value in its marker (a file ID given again)", [](FolderRecord& r) { r.token[0] ^= 1; },
         [] {}, [] {}, false},
        {"a link at the name to the recorded folder itself", [](FolderRecord&) {},
         [&] {
             ASSERT_TRUE(MoveFileA(folder.c_str(), aside.c_str()));
             ASSERT_TRUE(RunUnix("ln -s '" + UnixPath(aside) + "' '" + UnixPath(folder) + "'"));
         },
         [&] {
             RunUnix("rm '" + UnixPath(folder) + "'");
             ASSERT_TRUE(MoveFileA(aside.c_str(), folder.c_str()));
         },
         false},
    };
    for (const Row& row : rows) {
        FolderRecord written = made;
        row.change(written);
        ASSERT_EQ(WriteRecord(path, written), ERROR_SUCCESS);
        row.plant();
        FolderRecord read;
        HeldFolder opened;
        EXPECT_EQ(OpenRecordedFolder(parent, name, read, opened), row.match) << row.label;
        EXPECT_EQ(static_cast<bool>(opened), row.match) << row.label;
        if (row.match) {
            EXPECT_EQ(read.target, made.target);
            EXPECT_TRUE(read.role == FolderRole::New);
        }
        opened.Release();
        row.undo();
    }
    // No record: the folder, marker and all, is not the installer's.
    DropRecord(path);
    FolderRecord read;
    HeldFolder opened;
    EXPECT_FALSE(OpenRecordedFolder(parent, name, read, opened)) << "no record";
    EXPECT_TRUE(RecordsIn(parent.FinalPath()).empty());
}

// A list fed in pieces: whether it counts, and what it names.
bool Parse(const std::string& text, std::vector<std::wstring>* paths = nullptr, size_t piece = 7) {
    InstalledListParser parser;
    bool counts = true;
    for (size_t at = 0; at < text.size() && counts; at += piece)
        counts = parser.Add(text.data() + at, std::min(piece, text.size() - at));
    counts = parser.Finish() && counts;
    if (paths) *paths = parser.Paths();
    return counts;
}

// The list's hash is SHA-256 (FIPS 180 examples, lengths around a block's padding
// boundary), whatever pieces the bytes come in.
TEST(RecordTest, ListHashIsSha256InAnyPieces) {
    auto pattern = [](size_t n) {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 1) % 256);
        return bytes;
    };
    struct Row {
        std::string bytes;
        const char* sha256;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {pattern(55), "16fa57a0a3423a715d594516339f36189d6b5f93754a9714fef202616a9fabfe"},
        {pattern(56), "c37b44e5f1b18554b36966f4f8e08bfbf3164c4b6c10374d12d89850892073c5"},
        {pattern(63), "bbba992d2c85af960fb2987a1fd05e0aa82a3db3c740dd8982a9e273b75e36a3"},
        {pattern(64), "66bd4633ed6f71c4ecfa4763bf7ba1c8ec7612de9aa6c0578a7b675207c71e0b"},
        {pattern(119), "a3ed307b730fa77c07531300c6e4a282330011d4d4caf6bb7b63ae05950f4b66"},
    };
    for (const Row& row : rows) {
        for (size_t piece : {size_t{1}, size_t{63}, size_t{997}, row.bytes.size() + 1}) {
            ListHasher hasher;
            for (size_t at = 0; at < row.bytes.size(); at += piece)
                hasher.Add(row.bytes.data() + at, std::min(piece, row.bytes.size() - at));
            ListHash hash{};
            ASSERT_TRUE(hasher.Finish(hash));
            char hex[65] = {};
            for (size_t i = 0; i < hash.size(); ++i) snprintf(hex + 2 * i, 3, "%02x", hash[i]);
            EXPECT_STREQ(hex, row.sha256) << row.bytes.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(RecordTest, AListWithAnyRefusedEntryCountsAsAbsent) {
    std::vector<std::wstring> paths;
    // What the installer writes (UTF-8), read in pieces of every size.
    const std::string kList =
        "OrvikBrowser.exe\r\ndata\\\r\ndata\\keep.txt\r\n\xe8\xb5\x84\xe6\xba\x90\\\xe5\x9b\xbe.pak\r\nlast";
    for (size_t piece : {1u, 2u, 5u, 64u}) EXPECT_TRUE(Parse(kList, &paths, piece)) << piece;
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"OrvikBrowser.exe", L"data", L"data\\keep.txt",
                                                L"\u8d44\u6e90\\\u56fe.pak", L"last"}));
    EXPECT_TRUE(Parse("a\nb\n", &paths));
    EXPECT_EQ(paths.size(), 2u);
    const struct {
        const char* label;
        std::string entry;
    } kRefused[] = {
        {"..", "data\\..\\..\\victim.txt"},
        {". part", "data\\.\\x"},
        {"colon", "C:\\victim.txt"},
        {"stream", "data\\x:stream"},
        {"leading separator", "\\victim.txt"},
        {"doubled separator", "data\\\\x"},
        {"empty entry", ""},
        {"empty part at the end", "data\\\\"},
        {"forward slash", "data/x"},
        {"control character", "da\tta"},
        {"wildcard", "data\\*"},
        {"invalid UTF-8", "data\\\xff\xfe"},
        {"over the limit", std::string(260, 'x')},
    };
    for (const auto& row : kRefused) {
        EXPECT_FALSE(Parse("OrvikBrowser.exe\r\n" + row.entry + "\r\nlast\r\n", &paths)) << row.label;
        EXPECT_TRUE(paths.empty()) << row.label;
    }
    EXPECT_TRUE(Parse(std::string(259, 'x'))) << "a path of the limit";
}

TEST(RecordTest, AListBeyondItsBoundsCountsAsAbsent) {
    std::string lines;
    for (size_t i = 0; i < kListLineLimit; ++i) lines += "f\r\n";
    EXPECT_TRUE(Parse(lines, nullptr, 64 * 1024)) << "as many lines as the bound";
    EXPECT_FALSE(Parse(lines + "f\r\n", nullptr, 64 * 1024)) << "one line more";
    // Bytes beyond the bound, in few long lines.
    std::string line = std::string(250, 'x') + "\r\n";
    std::string big;
    while (big.size() <= kListByteLimit) big += line;
    EXPECT_FALSE(Parse(big, nullptr, 64 * 1024)) << "more bytes than the bound";
}

TEST(RecordTest, OnlyAdministratorsWriteWhereNoOtherGrantChangesAnything) {
    const struct {
        const char* sddl;
        bool only;
    } kRows[] = {
        // Program Files' (owned by the installer service; CREATOR OWNER's grant for
        // what is made within only).
        {"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
         "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)",
         true},
        {"O:BAD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", true},
        // A folder a user made: theirs, or one they may write.
        {"O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)",
         false},
        {"O:BAD:(A;OICI;FA;;;BA)(A;;0x4;;;AU)", false},      // users may make folders in it
        {"O:BAD:(A;OICI;FA;;;BA)(A;;0x10000;;;BU)", false},  // or delete it
        {"O:BAD:(A;OICI;FA;;;BA)(A;;0x40000;;;BU)", false},  // or rewrite its access list
        {"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;FA;;;BU)", true},  // only what is made inside
        {"O:BAD:(A;OICI;FA;;;BA)(D;;FA;;;BU)", true},        // a denial grants nothing
        {"O:BA", false},                                     // no access list: everybody
    };
    for (const auto& row : kRows) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(row.sddl, SDDL_REVISION_1,
                                                                         &descriptor, nullptr))
            << row.sddl;
        EXPECT_EQ(LetsOnlyAdministratorsWrite(descriptor), row.only) << row.sddl;
        LocalFree(descriptor);
    }
}

}  // namespace

namespace {

// The final path that the access-list stand-in below tells as writable by others;
// every other folder it tells as administrators' only.
std::wstring writableByOthers;

bool StandInRead(HANDLE entry) {
    return !SameName(FinalPathOf(entry), writableByOthers);
}

// The shortcut goes where every user finds it only where every level of the target
// that existed before lets only administrators write; the levels the installer
// makes are its own. Wine keeps no access list: the rule is shown through a
// stand-in for the read.
TEST(RecordTest, EveryUserGetsTheShortcutOnlyWhereEveryEarlierLevelIsAdministratorsOnly) {
    std::string root = FreshFolder("record", "every-user");
    ASSERT_FALSE(root.empty());
    CreateDirectoryA((root + "\\existing").c_str(), nullptr);
    HeldFolder existing;
    ASSERT_EQ(OpenFolderLevel(Wide(root + "\\existing"), nullptr, existing), ERROR_SUCCESS);
    const std::wstring existingFinal = existing.FinalPath();
    existing.Release();
    AccessListRead previous = ReplaceAccessListRead(StandInRead);
    const struct {
        const char* label;
        std::string target;
        std::wstring writable;
        bool forEveryUser;
    } kRows[] = {
        {"every level administrators' only", root + "\\existing\\OrvikBrowser", L"", true},
        {"a level others may write", root + "\\existing\\OrvikBrowser", existingFinal, false},
        {"levels the installer makes below", root + "\\existing\\made\\deeper\\OrvikBrowser", L"", true},
        {"made below a level others may write", root + "\\existing\\made\\OrvikBrowser", existingFinal,
         false},
        {"a drive's root", "C:\\", L"", false},
    };
    for (const auto& row : kRows) {
        writableByOthers = row.writable;
        InstallBeside installation;
        ASSERT_FALSE(installation.Begin(Wide(row.target), {})) << row.label;
        EXPECT_EQ(installation.ForEveryUser(), row.forEveryUser) << row.label;
        installation.Abandon();
        WaitForBackgroundRemovals();
    }
    ReplaceAccessListRead(previous);
    RunUnix("rm -rf '" + UnixPath(root) + "'");
}

}  // namespace
