// Start-up, the window's frame and the ways out, on the real window.
#include "tests/e2e/Installer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;

namespace {

// Lists the direct entries of a folder, subfolders included but not entered. A folder that cannot
// be listed gives an empty vector, the same as an empty one. Names come in the order the system
// finds them, so compare without sorting only where at most one name is expected, as the tests
// here do.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string n = data.cFileName;
        // The pattern "\*" also matches the folder itself and its parent, which would spoil an
        // exact comparison.
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// GoogleTest builds a new fixture object for each test, so each has its own run_, and the scratch
// folder is named after the test.
class StartupTest : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_ = ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string folder_;
    InstallerRun run_;
};

TEST_F(StartupTest, WindowHasItsClassTitleRectangleAndFrame) {
    ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
    HWND w = run_.Window();
    EXPECT_EQ(WindowText(w), "Orvik Browser 安装 - Vorendalix Software Setup");
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);
    // The right and bottom edges lie just outside the window, so plain differences give its size:
    // from 50 to 563 is 513 wide, from 50 to 289 is 239 high.
    EXPECT_EQ(r.right - r.left, 513);
    EXPECT_EQ(r.bottom - r.top, 239);
    LONG style = GetWindowLongA(w, GWL_STYLE);
    LONG ex = GetWindowLongA(w, GWL_EXSTYLE);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask keeps a
    // window with only a border from passing.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(ex & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex & WS_EX_CLIENTEDGE);
    EXPECT_FALSE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_APPWINDOW);
    EXPECT_TRUE(IsWindowEnabled(w));
    EXPECT_FALSE(IsIconic(w));
    EXPECT_FALSE(IsZoomed(w));
    // The client area cannot drag the window: it is client, not caption.
    POINT inside = run_.At(300, 200);
    // WM_NCHITTEST takes screen coordinates, not client ones, hence the point from At().
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT);
}

TEST(ExecutableTest, CarriesTheIconAtEverySizeEachAsAPngWith32Bits) {
    // Mapped as data, so no code of the installer runs. The resource pointers below point into
    // this mapping and are valid only until FreeLibrary.
    HMODULE exe = LoadLibraryExA((BuildFolder() + "\\setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    HRSRC group = FindResourceA(exe, "APPICON", MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    ASSERT_NE(group, nullptr);
    auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(exe, group)));
    ASSERT_NE(dir, nullptr);
    // The group starts with three little-endian words, the third being the number of images; the
    // 14-byte entries follow from offset 6, so entry 2 starts at 34.
    int count = dir[4] | dir[5] << 8;
    std::vector<int> sides;
    for (int i = 0; i < count; ++i) {
        const BYTE* entry = dir + 6 + 14 * i;  // GRPICONDIRENTRY
        // A side is stored in one byte, which cannot hold 256; 0 stands for it.
        int side = entry[0] ? entry[0] : 256;
        sides.push_back(side);
        EXPECT_EQ(entry[1] ? entry[1] : 256, side);
        EXPECT_EQ(entry[6] | entry[7] << 8, 32) << side;  // bits per pixel
        // The last word of an entry is the ID of the image's own resource, of type 3 (RT_ICON).
        HRSRC image = FindResourceA(exe, MAKEINTRESOURCEA(entry[12] | entry[13] << 8), MAKEINTRESOURCEA(3));
        ASSERT_NE(image, nullptr) << side;
        auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(exe, image)));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "\x89PNG\r\n\x1a\n") << side;
    }
    // The order counts too: a missing, extra or moved size fails.
    EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 256}));
    FreeLibrary(exe);
    // The system finds the small one where a title bar asks for 16 pixels.
    HICON small = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), "APPICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    // GetModuleHandleA(nullptr) is the running test program, so this icon comes from its own
    // APPICON resource, not from the setup.exe opened above.
    ASSERT_NE(small, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(small, &info));
    BITMAP bitmap{};
    GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 16);
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete apart from the
    // icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(small);
}

TEST(ExecutableTest, VersionBlockReadsBackExactly) {
    std::string exe = BuildFolder() + "\\setup.exe";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    // VerQueryValueA returns pointers into this block, so it must outlive them.
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of words, language and code page; a second translation would
    // make it 8.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 1200);
    const std::pair<const char*, const char*> strings[] = {{"FileVersion", "1.0.0.0"},
                                                           {"ProductVersion", "2.0.0.0"},
                                                           {"FileDescription", "Vorendalix Software Install"},
                                                           {"ProductName", "Orvik浏览器"},
                                                           {"Comments", "1.0.0.0"}};
    for (auto [name, expected] : strings) {
        char* value = nullptr;
        // The key is the translation checked above in hexadecimal: 0x0804, then 1200 = 0x04B0.
        std::string path = std::string("\\StringFileInfo\\080404B0\\") + name;
        ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            << name;
        EXPECT_STREQ(value, expected) << name;
    }
}

TEST_F(StartupTest, CloseBoxEndsWithExitCodeZeroAndWritesNothing) {
    ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
    ASSERT_TRUE(run_.ClickCloseBox());
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"setup.exe"});
}

TEST_F(StartupTest, AltF4EndsWithExitCodeZero) {
    ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
    // The click activates the window, so that it has the keyboard when the keys are pressed.
    run_.ClickClient(300, 200);
    PressKeys({VK_MENU, VK_F4});
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"setup.exe"});
}

TEST_F(StartupTest, EscapeEnterAndF1DoNothing) {
    ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
    // The install button serves as the sign of the welcome page: it must still be visible after
    // each key.
    HWND install = run_.ControlAt(400, 160);
    ASSERT_NE(install, nullptr);
    for (WORD key : {VK_ESCAPE, VK_RETURN, VK_F1}) {
        PressKey(key);
        // Without this wait the checks could run before the key was handled and pass for that
        // reason alone.
        ASSERT_TRUE(WaitInputTaken(run_.Proc())) << "key " << key;
        EXPECT_TRUE(run_.Proc().Running()) << "key " << key;
        EXPECT_TRUE(IsWindowVisible(install)) << "key " << key << " left the welcome page";
        EXPECT_EQ(TopLevelWindows(run_.Proc().Id()).size(), 1u) << "key " << key << " opened a window";
    }
}

// The close box draws its cross from the Marlett font: dark pixels along both
// diagonals of the glyph. Without Wine's own fonts it draws the letter "r" instead.
TEST_F(StartupTest, CloseBoxShowsItsCrossGlyph) {
    ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
    RECT box = run_.CloseBox();
    // An empty rectangle would make n 0, and the counts of 0 would then pass the limit of -4 at
    // the end.
    ASSERT_LT(box.left, box.right);
    // The inner square of the button, where the glyph lies.
    int side = std::min(box.right - box.left, box.bottom - box.top);
    // The middle half of the button: with a side of 20, the square starts 5 pixels in and n is 10.
    int x0 = box.left + side / 4, y0 = box.top + side / 4, n = side / 2;
    // The three channels add up to at most 765; a grey of 60 gives 180 and is dark, one of 70
    // gives 210 and is not.
    auto dark = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 200; };
    int down = 0, up = 0;
    for (int i = 1; i < n - 1; ++i) {
        // A row counts once if a dark pixel lies on the diagonal or one pixel to either side,
        // which allows for the glyph's exact placing.
        for (int d = -1; d <= 1; ++d) {
            if (dark(ScreenPixel(x0 + i + d, y0 + i))) {
                ++down;
                break;
            }
        }
        for (int d = -1; d <= 1; ++d) {
            // The mirrored column: with n = 10, row 1 looks around column 8.
            if (dark(ScreenPixel(x0 + n - 1 - i + d, y0 + i))) {
                ++up;
                break;
            }
        }
    }
    // The loop looks at n - 2 rows, so two may miss: with n = 10, 6 of 8 must be dark.
    EXPECT_GE(down, n - 4) << "no stroke from top left to bottom right";
    EXPECT_GE(up, n - 4) << "no stroke from top right to bottom left";
}

struct BrokenBuild {
    const char* exe;
    const char* message;
};

// Takes the scratch folder from StartupTest, but starts the program through a plain Process, since
// an error box is expected in place of the installer's window.
class BrokenFormTest : public StartupTest, public ::testing::WithParamInterface<BrokenBuild> {};

TEST_P(BrokenFormTest, ShowsTheRuntimeErrorBoxAndExitsWithMinusOne) {
    Process process;
    ASSERT_TRUE(CopyInto(BuildFolder() + "\\" + GetParam().exe, folder_, "setup.exe"));
    ASSERT_TRUE(process.Start(folder_ + "\\setup.exe", folder_));
    MessageBoxView box = WaitMessageBox(process.Id());
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.title, "错误");
    // The message sits between a fixed heading and a closing line break; a message may hold line
    // breaks of its own, as the last build's does.
    EXPECT_EQ(box.text, std::string("运行时出错!\r\n\r\n错误信息：") + GetParam().message + "\r\n");
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    // The box stands alone: it has no owner, and the process shows no "Install" window.
    EXPECT_EQ(GetWindow(box.hwnd, GW_OWNER), nullptr);
    EXPECT_TRUE(TopLevelWindows(process.Id(), "Install").empty());
    ASSERT_TRUE(ClickDialogButton(box.hwnd, IDOK));
    // An exit code is unsigned, so -1 reads back as 0xFFFFFFFF.
    EXPECT_EQ(process.WaitExit(), 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Builds, BrokenFormTest,
                         ::testing::Values(BrokenBuild{"setup_damaged.exe", "载入窗口模板数据段出错!"},
                                           BrokenBuild{"setup_nostartup.exe", "载入启动窗口失败"},
                                           BrokenBuild{"setup_nomemory.exe", "分配 2147483647 字节内存失败!"},
                                           BrokenBuild{
                                               "setup_library_failure.exe",
                                               "安装程序出现内部错误（bad_cast）。\r\n请重新运行安装程序。"
                                               "如果 Orvik浏览器已经安装，它是完整的，可以照常使用。"}));

}  // namespace
