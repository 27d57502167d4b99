// The text helpers and the runtime error text.
#include "app/Handlers.h"
#include "app/Runtime.h"
#include "base/Memory.h"
#include "base/Text.h"
#include "extract/Unzip.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(TextTest, ProcessCodePageIsGbk) {
    EXPECT_EQ(GetACP(), 936u);
}

struct ConcatCase {
    std::vector<const char*> parts;
    std::string expected;
};

TEST(TextTest, ConcatTextJoinsInOrderAndTreatsAbsentAsEmpty) {
    const ConcatCase cases[] = {
        {{"C:", "\\temp.dat"}, "C:\\temp.dat"},
        {{nullptr, "%"}, "%"},
        {{"正在安装...", "16", "%"}, "正在安装...16%"},
        {{nullptr}, ""},
        {{"", "", ""}, ""},
    };
    for (const ConcatCase& c : cases) {
        Text t;
        if (c.parts.size() == 1) t = ConcatText({c.parts[0]});
        if (c.parts.size() == 2) t = ConcatText({c.parts[0], c.parts[1]});
        if (c.parts.size() == 3) t = ConcatText({c.parts[0], c.parts[1], c.parts[2]});
        ASSERT_NE(t.get(), nullptr) << c.expected;  // always a new text, also when empty
        EXPECT_EQ(std::string(t.get()), c.expected);
    }
}

TEST(TextTest, CompareText) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {nullptr, "", 0},
        {"", nullptr, 0},
        {nullptr, nullptr, 0},
        {"", " ", -1},
        {" ", "", 1},
        {"a", "A", 1},
        {"A", "a", -1},
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        // Bytes compare unsigned: a GBK lead byte is above every ASCII byte.
        {"安", "z", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareText(c.a, c.b), c.expected)
            << (c.a ? c.a : "(absent)") << " vs " << (c.b ? c.b : "(absent)");
}

TEST(TextTest, IntToText) {
    const std::pair<int32_t, const char*> cases[] = {{16, "16"},
                                                     {-1, "-1"},
                                                     {100, "100"},
                                                     {0, "0"},
                                                     {INT32_MIN, "-2147483648"},
                                                     {INT32_MAX, "2147483647"}};
    for (auto [n, expected] : cases) EXPECT_STREQ(IntToText(n).get(), expected);
}

TEST(TextTest, ProgramDirectoryIsCutAtTheRealLastBackslash) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Setup\\setup.exe", L"C:\\Setup"},
        {L"C:\\setup.exe", L"C:"},
        {L"setup.exe", L""},
        // 乗 is 81 5C in GBK, whose trail byte is the backslash's code; a name that
        // GBK cannot hold at all stays as it is.
        {L"C:\\乗\\setup.exe", L"C:\\乗"},
        {L"C:\\表\\乗setup.exe", L"C:\\表"},
        {L"C:\\users\\Bj\u00f6rn\\Downloads\\setup.exe", L"C:\\users\\Bj\u00f6rn\\Downloads"},
        {L"C:\\\u263a\\setup.exe", L"C:\\\u263a"},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(ProgramDirectoryOf(path), expected);
}

TEST(TextTest, AChosenFolderGetsTheBrowsersOwnFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\", "D:\\OrvikBrowser"},
        {"C:\\Program Files", "C:\\Program Files\\OrvikBrowser"},
        {"C:\\Apps\\OrvikBrowser", "C:\\Apps\\OrvikBrowser"},
        {"C:\\Apps\\orvikbrowser", "C:\\Apps\\orvikbrowser"},
        {"C:\\OrvikBrowser\\x", "C:\\OrvikBrowser\\x\\OrvikBrowser"},
        {"C:\\OrvikBrowser2", "C:\\OrvikBrowser2\\OrvikBrowser"},
        // The trail byte of 乗 (81 5C) is no separator.
        {"C:\\乗", "C:\\乗\\OrvikBrowser"},
        {"", ""},
    };
    for (auto [chosen, expected] : cases) EXPECT_STREQ(TextOrEmpty(InstallFolderIn(chosen).get()), expected);
}

TEST(TextTest, EndsWithBackslashIsCharacterAware) {
    EXPECT_TRUE(EndsWithBackslash("C:\\"));
    EXPECT_FALSE(EndsWithBackslash("C:\\乗"));  // trail byte 5C is no separator
    EXPECT_FALSE(EndsWithBackslash(""));
    EXPECT_FALSE(EndsWithBackslash(nullptr));
}

TEST(RuntimeErrorTest, TextHasItsFixedParts) {
    EXPECT_EQ(BuildRuntimeErrorText("载入窗口模板数据段出错!", 0),
              "运行时出错!\r\n\r\n错误信息：载入窗口模板数据段出错!\r\n");
    EXPECT_EQ(BuildRuntimeErrorText("", 0), "运行时出错!\r\n\r\n");
    EXPECT_EQ(BuildRuntimeErrorText(nullptr, 5), "运行时出错!\r\n\r\n错误代码：5\r\n\r\n");
    EXPECT_EQ(BuildRuntimeErrorText("x", -2), "运行时出错!\r\n\r\n错误代码：-2\r\n\r\n错误信息：x\r\n");
}

TEST(RuntimeErrorTest, AllocationFailureMessageNamesTheByteCount) {
    AllocationFailureMessage message;
    FormatAllocationFailure(4097, message);
    EXPECT_STREQ(message, "分配 4097 字节内存失败!");
}

}  // namespace

namespace {

// The pair of conversions at the boundary to Windows: GBK by name, whatever the
// system's code page; a character GBK cannot hold is reported and never guessed at.
TEST(WideTextTest, GbkAndUtf16RoundTrip) {
    EXPECT_EQ(WideFromGbk("正在安装...0%"), L"正在安装...0%");
    EXPECT_EQ(WideFromGbk(""), L"");
    EXPECT_EQ(WideFromGbk(nullptr), L"");
    GbkConversion back = GbkFromWide(L"C:\\Program Files\\Orvik浏览器");
    EXPECT_TRUE(back.exact);
    EXPECT_STREQ(back.text.get(), "C:\\Program Files\\Orvik浏览器");
    EXPECT_TRUE(GbkFromWide(L"").exact);
    EXPECT_EQ(GbkFromWide(L"").text, nullptr);
}

TEST(WideTextTest, CharacterWithoutGbkFormIsReportedAndNamesNoFolder) {
    // Hangul and an accented letter with a plain look-alike: neither becomes a
    // character of another, existing name.
    const struct {
        const wchar_t* wide;
        const char* gbk;
    } cases[] = {{L"C:\\사용자\\x", "C:\\???\\x"}, {L"C:\\Caf\u0151", "C:\\Caf?"}, {L"D:\\\u0150", "D:\\?"}};
    for (const auto& c : cases) {
        GbkConversion out = GbkFromWide(c.wide);
        EXPECT_FALSE(out.exact) << c.gbk;
        EXPECT_STREQ(out.text.get(), c.gbk);
    }
    // Such a folder text cannot be installed into, and nothing is written elsewhere.
    const wchar_t hangulFolder[] = L"C:\\orvik-tests\\사용자";
    GbkConversion target = GbkFromWide(hangulFolder);
    CreateDirectoryA("C:\\orvik-tests", nullptr);
    std::string archive = "C:\\orvik-tests\\gbk-target.zip";
    HANDLE f = CreateFileA(archive.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    const char empty[] = "PK\x03\x04";  // a local header signature is enough to get that far
    DWORD written = 0;
    WriteFile(f, empty, 4, &written, nullptr);
    CloseHandle(f);
    EXPECT_EQ(UnzipArchive(archive.c_str(), target.text.get(), nullptr), 0);
    EXPECT_EQ(GetFileAttributesW(hangulFolder), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\orvik-tests\\???"), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(archive.c_str());
}

}  // namespace
