// Folders and output files that no link redirects: each case plants what an ordinary
// user could (a Unix link under Wine, standing in for a junction or a symbolic
// link; a hard link) and checks what is refused and that the linked file is whole.
#include "base/Folder.h"
#include "tests/TestFiles.h"

#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

namespace {

using namespace testfiles;

// A fresh folder; removed on the Unix side, which never follows a link inside.
std::string Scratch(const std::string& name) {
    std::string path = FreshFolder("folder", name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
}

bool UnixLink(const std::string& to, const std::string& at) {
    return RunUnix("ln -s '" + UnixPath(to) + "' '" + UnixPath(at) + "'");
}

bool IsFolder(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(FolderTest, ProtectedDescriptorGivesAdministratorsAndSystemAllAndUsersAndPackagesReadAndExecute) {
    UniqueSecurityDescriptor descriptor = ProtectedFolderDescriptor();
    ASSERT_TRUE(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder above must not pass its entries on";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    // Administrators, SYSTEM, Users, ALL APPLICATION PACKAGES, ALL RESTRICTED
    // APPLICATION PACKAGES.
    constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    struct Expected {
        const wchar_t* sid;
        ACCESS_MASK mask;
        bool seen;
    } expected[] = {
        {L"S-1-5-32-544", FILE_ALL_ACCESS, false}, {L"S-1-5-18", FILE_ALL_ACCESS, false},
        {L"S-1-5-32-545", kReadExecute, false},    {L"S-1-15-2-1", kReadExecute, false},
        {L"S-1-15-2-2", kReadExecute, false},
    };
    ASSERT_EQ(dacl->AceCount, std::size(expected));
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &raw));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << "entry " << i << " must pass to all the folder holds";
        EXPECT_FALSE(ace->Header.AceFlags & INHERIT_ONLY_ACE);
        wchar_t* text = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &text));
        std::wstring sid = text;
        LocalFree(text);
        bool known = false;
        for (Expected& e : expected) {
            if (sid != e.sid) continue;
            known = true;
            e.seen = true;
            EXPECT_EQ(ace->Mask, e.mask) << "entry " << i;
        }
        EXPECT_TRUE(known) << "entry " << i << " is for someone else";
    }
    for (const Expected& e : expected)
        EXPECT_TRUE(e.seen) << "no entry for " << std::string(e.sid, e.sid + wcslen(e.sid));
}

TEST(FolderTest, MissingLevelsAreMadeAndEveryLevelIsHeldWhereItsNameSays) {
    std::string root = Scratch("made");
    std::string path = root + "\\a\\b\\c";
    std::vector<HeldFolder> levels;
    std::wstring failed;
    ASSERT_EQ(HoldFolderPath(Wide(path), levels, &failed), ERROR_SUCCESS);
    EXPECT_TRUE(IsFolder(path));
    ASSERT_EQ(levels.size(), 7u);  // C:\, orvik-tests, folder, made, a, b, c
    EXPECT_EQ(levels.back().FinalPath(), L"\\\\?\\" + Wide(path));
    EXPECT_EQ(levels.front().FinalPath(), L"\\\\?\\C:\\");
    // Held: another opener that would rename or delete the folder is refused.
    EXPECT_FALSE(MoveFileExA(path.c_str(), (path + "-moved").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryA(path.c_str()));
    EXPECT_TRUE(IsFolder(path));
    levels.clear();
    EXPECT_TRUE(MoveFileExA(path.c_str(), (path + "-moved").c_str(), 0)) << "let go once released";
}

struct LevelRow {
    const char* id;
    const char* linkAt;  // below the scratch folder, linked to the victim folder
    const char* target;  // below the scratch folder
    DWORD error;
    const char* failedAt;  // below the scratch folder
};

class FolderLevelTest : public ::testing::TestWithParam<LevelRow> {};

TEST_P(FolderLevelTest, ALevelThatIsALinkIsRefusedAndNothingIsMadeWhereItLeads) {
    const LevelRow& row = GetParam();
    std::string root = Scratch(std::string("level_") + row.id);
    std::string victim = Scratch(std::string("victim_") + row.id);
    CreateDirectoryA((root + "\\real").c_str(), nullptr);
    WriteFileBytes(root + "\\real\\file.txt", "a file");
    if (*row.linkAt) ASSERT_TRUE(UnixLink(victim, root + "\\" + row.linkAt));
    std::vector<HeldFolder> levels;
    std::wstring failed;
    EXPECT_EQ(HoldFolderPath(Wide(root + "\\" + row.target), levels, &failed), row.error);
    EXPECT_EQ(failed, Wide(root + "\\" + row.failedAt));
    EXPECT_TRUE(levels.empty());
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((victim + "\\*").c_str(), &data);
    int entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do entries += strcmp(data.cFileName, ".") && strcmp(data.cFileName, "..");
        while (FindNextFileA(find, &data));
        FindClose(find);
    }
    EXPECT_EQ(entries, 0) << "something was made in the folder the link leads to";
}

const LevelRow kLevelRows[] = {
    {"target", "link", "link", kRedirectedError, "link"},
    {"between", "link", "link\\sub\\deeper", kRedirectedError, "link"},
    {"file", "", "real\\file.txt\\x", ERROR_DIRECTORY, "real\\file.txt"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FolderLevelTest, ::testing::ValuesIn(kLevelRows),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(FolderTest, ARelativeOrDriveRelativePathIsRefused) {
    std::vector<HeldFolder> levels;
    std::wstring failed;
    for (const wchar_t* path : {L"rel", L" ", L"C:rel", L"\\rooted", L"\\\\server", L"\\\\server\\", L""}) {
        EXPECT_FALSE(IsAbsoluteFolderPath(path)) << path;
        EXPECT_EQ(HoldFolderPath(path, levels, &failed), static_cast<DWORD>(ERROR_BAD_PATHNAME)) << path;
    }
    for (const wchar_t* path : {L"C:\\", L"c:\\Program Files", L"\\\\server\\share", L"\\\\server\\share\\a"})
        EXPECT_TRUE(IsAbsoluteFolderPath(path)) << path;
}

// What stands at an output file's name, and whether it may be written.
struct FileRow {
    const char* id;
    enum { Nothing, OwnFile, ReadOnly, HardLink, LinkToFile, LinkToMissing } planted;
    DWORD error;
};

class OutputFileTest : public ::testing::TestWithParam<FileRow> {};

// Each row twice: the file opened by its name, and a new one made relative to the
// held folder it lies in.
TEST_P(OutputFileTest, OnlyAFileOfItsOwnInsideTheFolderIsOpenedAndEmptied) {
    const FileRow& row = GetParam();
    for (bool relative : {false, true}) {
        SCOPED_TRACE(relative ? "made relative to the held folder" : "opened by its name");
        std::string id = std::string(row.id) + (relative ? "_relative" : "");
        std::string folder = Scratch("file_" + id);
        std::string outside = Scratch("outside_" + id);
        std::string name = folder + "\\out.dll";
        std::string victim = outside + "\\victim.dll";
        const std::string kBytes = "the user's own bytes";
        if (row.planted != FileRow::LinkToMissing) WriteFileBytes(victim, kBytes);
        switch (row.planted) {
            case FileRow::Nothing: break;
            case FileRow::OwnFile: WriteFileBytes(name, "earlier"); break;
            case FileRow::ReadOnly:
                WriteFileBytes(name, "earlier");
                SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY);
                break;
            case FileRow::HardLink:
                ASSERT_TRUE(CreateHardLinkA(name.c_str(), victim.c_str(), nullptr));
                break;
            case FileRow::LinkToFile:
            case FileRow::LinkToMissing: ASSERT_TRUE(UnixLink(victim, name)); break;
        }
        HeldFolder held;
        ASSERT_EQ(OpenFolderLevel(Wide(folder), nullptr, held), ERROR_SUCCESS);
        UniqueFile out;
        bool created = false;
        EXPECT_EQ(OpenOutputFile(Wide(name), held.FinalPath(), FILE_ATTRIBUTE_NORMAL, out, &created, {},
                                 relative ? held.Handle() : nullptr),
                  row.error);
        if (row.error == ERROR_SUCCESS) {
            ASSERT_TRUE(out);
            EXPECT_EQ(created, row.planted == FileRow::Nothing);
            DWORD put = 0;
            EXPECT_TRUE(WriteFile(out.get(), "new", 3, &put, nullptr));
            out.reset();
            EXPECT_EQ(ReadFileBytes(name), "new");
        } else {
            EXPECT_FALSE(out);
        }
        if (row.planted == FileRow::LinkToMissing)
            EXPECT_FALSE(FileExists(victim)) << "a file was made where the link leads";
        else
            EXPECT_EQ(ReadFileBytes(victim), kBytes);
    }
}

const FileRow kFileRows[] = {
    {"new", FileRow::Nothing, ERROR_SUCCESS},
    {"earlier", FileRow::OwnFile, ERROR_SUCCESS},
    {"read_only", FileRow::ReadOnly, ERROR_SUCCESS},
    {"hard_link", FileRow::HardLink, kRedirectedError},
    {"link_to_file", FileRow::LinkToFile, kRedirectedError},
    {"link_to_missing", FileRow::LinkToMissing, kRedirectedError},
};

INSTANTIATE_TEST_SUITE_P(Rows, OutputFileTest, ::testing::ValuesIn(kFileRows),
                         [](const auto& info) { return std::string(info.param.id); });

// A folder held while another process moves it aside and puts a link to a folder of
// the user's in its place (under Wine a Unix process can; on Windows the held handle
// refuses the rename): what is made relative to the held folder lands in it, wherever
// it now lies, and nothing where the link leads. Anything at the name is refused
// without being followed.
TEST(FolderTest, WhatIsMadeInAHeldFolderLandsInItWhenItsNameIsSwappedForALink) {
    std::string root = Scratch("swapped");
    std::string victims = Scratch("swapped_victims");
    std::string folder = root + "\\target";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    HeldFolder held;
    ASSERT_EQ(OpenFolderLevel(Wide(folder), nullptr, held), ERROR_SUCCESS);
    ASSERT_TRUE(RunUnix("mv '" + UnixPath(folder) + "' '" + UnixPath(root) + "/aside' && ln -s '" +
                        UnixPath(victims) + "' '" + UnixPath(folder) + "'"));

    UniqueFile file;
    ASSERT_EQ(CreateFileIn(held.Handle(), L"out.dll", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file),
              ERROR_SUCCESS);
    DWORD put = 0;
    EXPECT_TRUE(WriteFile(file.get(), "new", 3, &put, nullptr));
    file.reset();
    HeldFolder sub;
    ASSERT_EQ(CreateFolderIn(held, L"sub", nullptr, sub), ERROR_SUCCESS);
    EXPECT_EQ(sub.FinalPath(), held.FinalPath() + L"\\sub");
    ASSERT_EQ(CreateFileIn(sub.Handle(), L"deeper.txt", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file),
              ERROR_SUCCESS);
    file.reset();
    EXPECT_EQ(ReadFileBytes(root + "\\aside\\out.dll"), "new");
    EXPECT_TRUE(FileExists(root + "\\aside\\sub\\deeper.txt"));
    EXPECT_FALSE(FileExists(victims + "\\out.dll"));
    EXPECT_FALSE(IsFolder(victims + "\\sub"));

    // A name taken by a file, a folder, a link to a file, or a link that leads nowhere.
    WriteFileBytes(victims + "\\victim.txt", "the user's own bytes");
    ASSERT_TRUE(UnixLink(victims + "\\victim.txt", root + "\\aside\\link.txt"));
    ASSERT_TRUE(UnixLink(victims + "\\missing.txt", root + "\\aside\\dangling.txt"));
    for (const wchar_t* taken : {L"out.dll", L"sub", L"link.txt", L"dangling.txt"}) {
        EXPECT_EQ(CreateFileIn(held.Handle(), taken, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file),
                  static_cast<DWORD>(ERROR_FILE_EXISTS))
            << taken;
        EXPECT_FALSE(file) << taken;
        EXPECT_EQ(CreateFolderIn(held, taken, nullptr, sub), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
            << taken;
    }
    EXPECT_EQ(ReadFileBytes(victims + "\\victim.txt"), "the user's own bytes");
    EXPECT_FALSE(FileExists(victims + "\\missing.txt"));
    // Only one component: a path would name another folder.
    EXPECT_EQ(CreateFileIn(held.Handle(), L"sub\\x.txt", GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file),
              static_cast<DWORD>(ERROR_INVALID_NAME));
}

// What is known of an entry in a held folder without asking its volume is what the
// system tells of it: each entry opened relative to a folder two levels below the one
// held by its path, so that the volume comes down through both.
TEST(FolderTest, TheIdentityOfAnEntryInAHeldFolderIsTheOneTheSystemGives) {
    std::string root = Scratch("identity");
    ASSERT_TRUE(CreateDirectoryA((root + "\\a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\a\\b").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\a\\b\\sub").c_str(), nullptr));
    WriteFileBytes(root + "\\a\\b\\plain.txt", "one");
    WriteFileBytes(root + "\\a\\b\\linked.txt", "two");
    ASSERT_TRUE(CreateHardLinkA((root + "\\a\\b\\second.txt").c_str(), (root + "\\a\\b\\linked.txt").c_str(),
                                nullptr));
    WriteFileBytes(root + "\\a\\b\\kept.txt", "three");
    ASSERT_TRUE(SetFileAttributesA((root + "\\a\\b\\kept.txt").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    HeldFolder top, a, b;
    ASSERT_EQ(OpenFolderLevel(Wide(root), nullptr, top), ERROR_SUCCESS);
    ASSERT_EQ(OpenFolderIn(top, L"a", a), ERROR_SUCCESS);
    ASSERT_EQ(OpenFolderIn(a, L"b", b), ERROR_SUCCESS);
    for (const wchar_t* name : {L"plain.txt", L"linked.txt", L"kept.txt", L"sub", L""}) {
        UniqueFile entry;
        if (*name)
            ASSERT_EQ(
                OpenIn(b.Handle(), name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, entry),
                ERROR_SUCCESS)
                << name;
        HANDLE handle = *name ? entry.get() : b.Handle();
        EntryIdentity cheap, full;
        ASSERT_TRUE(IdentityIn(b, handle, cheap)) << name;
        ASSERT_TRUE(IdentityOf(handle, full)) << name;
        EXPECT_EQ(cheap.volume, full.volume) << name;
        EXPECT_EQ(cheap.id, full.id) << name;
        EXPECT_EQ(cheap.links, full.links) << name;
        EXPECT_EQ(cheap.attributes, full.attributes) << name;
    }
    EntryIdentity linked;
    UniqueFile entry;
    ASSERT_EQ(OpenIn(b.Handle(), L"second.txt", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, entry), ERROR_SUCCESS);
    ASSERT_TRUE(IdentityIn(b, entry.get(), linked));
    EXPECT_EQ(linked.links, 2u);
    SetFileAttributesA((root + "\\a\\b\\kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Wine shows no reparse point and makes every owner the user: the facts of a level
// come from the table below, by the level's name (plain folders on disk).
struct PointRow {
    const char* name;
    ULONG tag;
    bool volume, administrators;
    bool accepted;
};
const PointRow kPointRows[] = {
    {"mounted", IO_REPARSE_TAG_MOUNT_POINT, true, false, true},          // a volume mounted in a folder
    {"admins-junction", IO_REPARSE_TAG_MOUNT_POINT, false, true, true},  // made by an administrator
    {"users-junction", IO_REPARSE_TAG_MOUNT_POINT, false, false, false},
    {"admins-symlink", IO_REPARSE_TAG_SYMLINK, false, true, false},
};

DWORD FactsFromTable(HANDLE, const std::wstring& path, ReparseFacts& out) {
    out = ReparseFacts();
    for (const PointRow& row : kPointRows)
        if (SameName(NameOf(path), Wide(row.name))) out = {true, row.tag, row.volume, row.administrators};
    return ERROR_SUCCESS;
}

class ReparseSeam : public ::testing::Test {
   protected:
    void SetUp() override { SetReparseFactsReader(FactsFromTable); }
    void TearDown() override { SetReparseFactsReader(nullptr); }
};

// A mount point and an administrators' junction are held as levels, and what is made
// below them lies in the folder they lead to; any other reparse point is refused and
// nothing is made in it.
TEST_F(ReparseSeam, AMountPointOrAnAdministratorsJunctionIsALevelAndNoOtherReparsePointIs) {
    std::string root = Scratch("reparse");
    for (const PointRow& row : kPointRows) {
        std::string point = root + "\\" + row.name;
        ASSERT_TRUE(CreateDirectoryA(point.c_str(), nullptr)) << row.name;
        std::vector<HeldFolder> levels;
        std::wstring failed;
        DWORD error = HoldFolderPath(Wide(point + "\\OrvikBrowser"), levels, &failed);
        if (!row.accepted) {
            EXPECT_EQ(error, kRedirectedError) << row.name;
            EXPECT_EQ(failed, Wide(point)) << row.name;
            EXPECT_FALSE(IsFolder(point + "\\OrvikBrowser")) << row.name;
            continue;
        }
        ASSERT_EQ(error, ERROR_SUCCESS) << row.name;
        EXPECT_TRUE(IsFolder(point + "\\OrvikBrowser")) << row.name;
        ASSERT_GE(levels.size(), 2u);
        EXPECT_EQ(levels.back().FinalPath(), L"\\\\?\\" + Wide(point + "\\OrvikBrowser")) << row.name;
        // The point is held: nobody renames it away while the levels are held.
        EXPECT_FALSE(MoveFileExA(point.c_str(), (point + "-moved").c_str(), 0)) << row.name;
        levels.clear();
        EXPECT_TRUE(MoveFileExA(point.c_str(), (point + "-moved").c_str(), 0)) << row.name;
    }
}

TEST(FolderTest, LiesInsideTakesWholeComponentsAndIgnoresCase) {
    EXPECT_TRUE(LiesInside(L"\\\\?\\C:\\Target\\a", L"\\\\?\\C:\\Target"));
    EXPECT_TRUE(LiesInside(L"\\\\?\\c:\\target\\A\\b", L"\\\\?\\C:\\Target"));
    EXPECT_TRUE(LiesInside(L"\\\\?\\C:\\x", L"\\\\?\\C:\\"));
    EXPECT_FALSE(LiesInside(L"\\\\?\\C:\\Target2\\a", L"\\\\?\\C:\\Target"));
    EXPECT_FALSE(LiesInside(L"\\\\?\\Z:\\tmp\\a", L"\\\\?\\C:\\Target"));
    EXPECT_FALSE(LiesInside(L"\\\\?\\C:\\Target\\a", L""));
}

}  // namespace
