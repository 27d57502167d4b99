// The removal of an earlier installation's folder: everything goes that can, what a
// program holds open stays with the folder's list and marker (so that the next start
// knows the folder for the installer's, and what of it was installed), and a link
// inside is never entered.
#include "tests/TestFiles.h"
#include "base/Folder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace testfiles;

std::string Scratch(const std::string& name) {
    std::string path = FreshFolder("tree", name);
    EXPECT_FALSE(path.empty()) << name;
    return path;
}

TEST(FolderTreeTest, WhatIsHeldOpenStaysWithTheListAndTheMarkerAndTheRestGoes) {
    std::string root = Scratch("held") + "\\old";
    for (const char* folder : {"", "\\a", "\\b", "\\c", "\\c\\d"})
        CreateDirectoryA((root + folder).c_str(), nullptr);
    WriteFileBytes(root + "\\marker", "ours");
    WriteFileBytes(root + "\\list", "what the earlier version installed");
    WriteFileBytes(root + "\\a\\read-only.txt", "x");
    SetFileAttributesA((root + "\\a\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(root + "\\c\\d\\deep.txt", "x");
    WriteFileBytes(root + "\\b\\held.dll", "x");
    // Held as a running program's file is: others may read it, nobody may delete it.
    UniqueFile held(CreateFileA((root + "\\b\\held.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    std::vector<std::wstring> left;
    EXPECT_FALSE(RemoveFolderTree(Wide(root), {L"list", L"marker"}, left));
    EXPECT_EQ(left,
              (std::vector<std::wstring>{Wide(root + "\\b\\held.dll"), Wide(root + "\\b"), Wide(root)}));
    EXPECT_FALSE(FileExists(root + "\\a"));
    EXPECT_FALSE(FileExists(root + "\\c"));
    EXPECT_EQ(ReadFileBytes(root + "\\marker"), "ours");
    EXPECT_EQ(ReadFileBytes(root + "\\list"), "what the earlier version installed");
    EXPECT_TRUE(FileExists(root + "\\b\\held.dll"));

    // Once it is let go, the next start removes the rest, the list and the marker last.
    held.reset();
    left.clear();
    EXPECT_TRUE(RemoveFolderTree(Wide(root), {L"list", L"marker"}, left));
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(FileExists(root));
}

TEST(FolderTreeTest, ALinkInsideIsNeverEntered) {
    std::string scratch = Scratch("link");
    std::string victims = scratch + "\\victims", root = scratch + "\\old";
    CreateDirectoryA(victims.c_str(), nullptr);
    CreateDirectoryA(root.c_str(), nullptr);
    WriteFileBytes(victims + "\\precious.txt", "not the installer's");
    WriteFileBytes(root + "\\mine.txt", "x");
    // The link Wine can make: a Unix one, which every Windows call follows.
    ASSERT_TRUE(RunUnix("ln -s '" + UnixPath(victims) + "' '" + UnixPath(root + "\\linked") + "'"));
    std::vector<std::wstring> left;
    EXPECT_FALSE(RemoveFolderTree(Wide(root), {}, left));
    EXPECT_EQ(ReadFileBytes(victims + "\\precious.txt"), "not the installer's");
    EXPECT_FALSE(FileExists(root + "\\mine.txt"));
    // Wine cannot tell the link from the folder it points to, nor remove it by any
    // Windows call: it is left, and so is the folder it lies in.
    EXPECT_EQ(left, (std::vector<std::wstring>{Wide(root + "\\linked"), Wide(root)}));
    RunUnix("rm -rf '" + UnixPath(scratch) + "'");
}

// Many folders listed at once, on threads: each listing is that folder's own, whole,
// in the order asked, read through the handle held.
TEST(FolderTreeTest, ManyFoldersListedAtOnceGiveEachItsOwnEntries) {
    std::string root = Scratch("many");
    std::vector<HeldFolder> held(41);
    std::vector<HANDLE> folders;
    for (int i = 0; i < 41; ++i) {
        std::string folder = root + "\\f" + std::to_string(i);
        CreateDirectoryA(folder.c_str(), nullptr);
        for (int j = 0; j <= i % 5; ++j)
            WriteFileBytes(folder + "\\" + std::to_string(i) + "_" + std::to_string(j), "x");
        ASSERT_EQ(OpenFolderLevel(Wide(folder), nullptr, held[i]), ERROR_SUCCESS);
        folders.push_back(held[i].Handle());
    }
    std::vector<FolderListing> listings = ListHeldFolders(folders);
    ASSERT_EQ(listings.size(), folders.size());
    for (int i = 0; i < 41; ++i) {
        EXPECT_TRUE(listings[i].whole) << i;
        std::vector<std::wstring> names;
        for (const FolderEntry& e : listings[i].entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        std::vector<std::wstring> expected;
        for (int j = 0; j <= i % 5; ++j)
            expected.push_back(Wide(std::to_string(i) + "_" + std::to_string(j)));
        EXPECT_EQ(names, expected) << i;
    }
}

}  // namespace
