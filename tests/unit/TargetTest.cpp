// The target folder as the user typed it and as Windows names it: a short (8.3)
// name is expanded before the levels are held and checked against their final
// paths, which hold long names only; a part that ends in a space or a dot, which
// Win32 paths drop and NT names keep, is found before anything is made.
#include "base/Folder.h"
#include "tests/TestFiles.h"
#include "update/Update.h"

#include <gtest/gtest.h>

namespace {

using namespace testfiles;

TEST(TargetTest, APartEndingInASpaceOrADotIsNamedUpToItself) {
    const struct {
        const wchar_t* typed;
        const wchar_t* part;  // empty: none
    } rows[] = {
        {L"C:\\a \\b", L"C:\\a "},
        {L"C:\\a.\\b", L"C:\\a."},
        {L"C:\\Program Files\\OrvikBrowser ", L"C:\\Program Files\\OrvikBrowser "},
        {L"C:\\a\\b...", L"C:\\a\\b..."},
        {L"\\\\server\\share \\x", L"\\\\server\\share "},
        {L"C:\\Program Files\\OrvikBrowser", L""},
        {L"C:\\a\\.\\b\\..\\c", L""},
        {L"C:\\a\\b\\", L""},
        {L"C:\\", L""},
        {L"D:\\Orvik.Browser\\x", L""},
    };
    for (const auto& row : rows) EXPECT_EQ(TrailingSpaceOrDotPart(row.typed), row.part) << row.typed;
}

TEST(TargetTest, AShortNamedTargetResolvesToItsLongNamesAndInstalls) {
    std::string root = FreshFolder("target", "short");
    ASSERT_FALSE(root.empty());
    std::wstring longFolder = Wide(root) + L"\\A Folder With A Long Name";
    ASSERT_TRUE(CreateDirectoryW(longFolder.c_str(), nullptr));
    wchar_t shortName[MAX_PATH] = {};
    DWORD length = GetShortPathNameW(longFolder.c_str(), shortName, MAX_PATH);
    ASSERT_GT(length, 0u);
    std::wstring shortFolder(shortName, length);
    if (SameName(shortFolder, longFolder)) GTEST_SKIP() << "no short name here";
    std::wstring typed = shortFolder + L"\\OrvikBrowser", expected = longFolder + L"\\OrvikBrowser";
    EXPECT_EQ(ResolveTarget(typed), expected);
    // A missing folder at a drive's root keeps one separator.
    EXPECT_EQ(ResolveTarget(L"C:\\orvik-missing\\OrvikBrowser"), L"C:\\orvik-missing\\OrvikBrowser");
    // Held as typed, the level's final path (its long name) differs from its name.
    std::vector<HeldFolder> levels;
    EXPECT_EQ(HoldFolderPath(shortFolder, levels, nullptr), kRedirectedError);

    InstallBeside installation;
    ASSERT_FALSE(installation.Begin(typed, {{L"a.txt", false, 3}}));
    EXPECT_EQ(installation.Target(), expected);
    UniqueFile file(CreateFileW((installation.ExtractFolder() + L"\\a.txt").c_str(), GENERIC_WRITE, 0,
                                nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
    file.reset();
    ASSERT_FALSE(installation.Complete());
    std::string installed = ReadFileBytes(root + "\\A Folder With A Long Name\\OrvikBrowser\\a.txt");
    EXPECT_EQ(installed, "new");
}

}  // namespace
