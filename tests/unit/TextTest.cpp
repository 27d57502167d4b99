// The text helpers and the runtime error text.
#include "app/Runtime.h"
#include "app/Text.h"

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
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Setup\\setup.exe", "C:\\Setup"},
        {"C:\\setup.exe", "C:"},
        {"setup.exe", ""},
        // 乗 is 81 5C in GBK: its trail byte is the backslash's code.
        {"C:\\乗\\setup.exe", "C:\\乗"},
        {"C:\\表\\乗setup.exe", "C:\\表"},
        {"C:\\a\\乗", "C:\\a"},
    };
    for (auto [path, expected] : cases) EXPECT_EQ(ProgramDirectoryOf(path), expected) << path;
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
