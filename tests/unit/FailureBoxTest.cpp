// The failure boxes' causes, read off the path and the system's error as the user
// would have them, on real files: one table through one helper.
#include "app/FailureBox.h"
#include "tests/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testfiles;

std::string Box(const std::wstring& path, DWORD error) {
    Text text = FailureBoxText(WriteFailure(path, error));
    return text ? text.get() : "";
}

// The system's text as the installer gives it, for the rows that fall back to it.
std::string SystemText(DWORD error) {
    Text text = SystemErrorText(error);
    return text ? text.get() : "";
}

TEST(FailureBoxTest, ACauseTheUserKnowsReplacesTheSystemsTextAndNoNumberStandsAlone) {
    std::string folder = FreshFolder("failure-box", "causes");
    ASSERT_FALSE(folder.empty());
    WriteFileBytes(folder + "\\afile", "in the way");
    std::wstring at = Wide(folder);
    constexpr const char* kAnother = "请选择另一个安装目录后重试。";
    struct Row {
        const char* label;
        std::wstring path;
        DWORD error;
        std::string text;
    } rows[] = {
        {"a file above the folder", at + L"\\afile\\OrvikBrowser", ERROR_PATH_NOT_FOUND,
         "安装失败：无法写入 " + folder +
             "\\afile\\OrvikBrowser\r\n文件夹应在的位置上有一个名为“afile”的文件。"
             "\r\n请移走或重命名这个文件，或选择另一个安装目录。"},
        {"the folder itself a file", at + L"\\afile", ERROR_DIRECTORY,
         "安装失败：无法写入 " + folder +
             "\\afile\r\n文件夹应在的位置上有一个名为“afile”的文件。"
             "\r\n请移走或重命名这个文件，或选择另一个安装目录。"},
        // A file that is to be written, standing where it should, is no file in the way.
        {"a file in use", at + L"\\afile", ERROR_SHARING_VIOLATION,
         "安装失败：无法写入 " + folder +
             "\\afile\r\n这个文件正被其他程序使用。\r\n请关闭使用它的程序后重试。"},
        {"a long-path prefix is no refused character", L"\\\\?\\" + at + L"\\x", ERROR_ACCESS_DENIED,
         "安装失败：无法写入 \\\\?\\" + folder + "\\x\r\n这个位置不允许写入。\r\n" + kAnother},
        {"a control character", at + L"\\a\tb", ERROR_INVALID_NAME,
         "安装失败：无法写入 " + folder +
             "\\a\tb\r\n文件夹名称中不能含有控制字符。\r\n请去掉这个字符后重试。"},
        {"a colon past the drive", at + L"\\a:b", ERROR_INVALID_NAME,
         "安装失败：无法写入 " + folder + "\\a:b\r\n文件夹名称中不能含有字符“:”。\r\n请去掉这个字符后重试。"},
        {"a full disk", at + L"\\big", ERROR_DISK_FULL,
         "安装失败：无法写入 " + folder + "\\big\r\n磁盘空间不足。\r\n请腾出磁盘空间后重试。"},
        {"no cause of its own: the system's text", at + L"\\x", ERROR_CANT_ACCESS_FILE,
         "安装失败：无法写入 " + folder + "\\x\r\n" + SystemText(ERROR_CANT_ACCESS_FILE) + "\r\n" + kAnother},
        {"an error the system has no text for", at + L"\\x", 0x20000001,
         "安装失败：无法写入 " + folder + "\\x\r\n系统没有此错误的说明（错误代码 536870913）。\r\n" +
             kAnother},
    };
    for (const Row& row : rows) EXPECT_EQ(Box(row.path, row.error), row.text) << row.label;
    // The fallback row is one only where the system has a text of its own.
    EXPECT_NE(SystemText(ERROR_CANT_ACCESS_FILE).rfind("系统没有此错误的说明", 0), 0u);
}

}  // namespace
