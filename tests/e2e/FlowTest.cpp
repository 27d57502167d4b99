// The whole installation as a person goes through it, on the real setup.exe: real
// clicks and keys, then the files, the shortcut and the exit code.
#include "base/Handle.h"
#include "tests/e2e/Viewer.h"

#include <commctrl.h>
#include <oleacc.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;

namespace {

constexpr const char* kTarget = "C:\\Program Files\\OrvikBrowser";
// The new version is extracted into a folder of the installer's beside the target.
constexpr const char* kBeside = "C:\\Program Files\\OrvikBro.new";
constexpr const char* kEarlierKept = "\r\n原有的安装没有改动。";
// The box of a check that found program files of the earlier installation held open
// (Wine's Restart Manager names no program that holds them).
std::string InUseText(const std::vector<std::string>& files) {
    std::string text = "安装失败：以下文件正在被其他程序使用：\r\n";
    for (const std::string& f : files) text += f + "\r\n";
    return text + "请关闭这些程序后重试。" + kEarlierKept;
}

struct EntryOnDisk {
    const char* name;
    DWORD size;
    WORD time;
};
// The archive's six files, their sizes and DOS times (date 2014-02-08).
constexpr EntryOnDisk kEntries[] = {{"ovnet.dll", 176128, (18 << 11) | (11 << 5) | 12},
                                    {"ovgfx.dll", 217088, (18 << 11) | (11 << 5) | 12},
                                    {"ovdom.dll", 208896, (18 << 11) | (11 << 5) | 12},
                                    {"OrvikBrowser.exe", 851040, (18 << 11) | (14 << 5) | 23},
                                    {"ovcore.dll", 1089536, (18 << 11) | (11 << 5) | 12},
                                    {"ovcodec.dll", 36864, (18 << 11) | (11 << 5) | 12}};
constexpr WORD kDosDate = (34 << 9) | (2 << 5) | 8;

// The desktop where the shortcut goes: the installing user's own under Wine, where
// no folder's access list says that only administrators may write it (on Windows,
// with the default target, the all-users desktop).
std::string DesktopFolder() {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::string ShortcutPath() {
    return DesktopFolder() + "\\Orvik浏览器.lnk";
}

// The shortcut on the all-users desktop, where it goes for a target right below a
// drive's root: no earlier level of it but the root, and the installer's folder
// protected.
std::string AllUsersShortcutPath() {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
    return std::string(path) + "\\Orvik浏览器.lnk";
}

void ExpectInstalled(const std::string& folder) {
    for (const EntryOnDisk& e : kEntries) {
        std::string path = folder + "\\" + e.name;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
        EXPECT_EQ(data.nFileSizeLow, e.size) << path;
        EXPECT_EQ(
            data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
        FILETIME expected;
        DosDateTimeToFileTime(kDosDate, e.time, &expected);
        EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &expected), 0) << path;
        EXPECT_EQ(CompareFileTime(&data.ftLastAccessTime, &expected), 0) << path;
    }
}

struct LinkView {
    std::string path, description;
    int rawShow = 0;
};

bool ReadShortcut(const std::string& file, LinkView& out) {
    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))))
        return false;
    ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_PPV_ARGS(persist.put())))) return false;
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    bool ok = SUCCEEDED(persist->Load(wide, STGM_READ));
    char buffer[MAX_PATH] = {};
    link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.path = buffer;
    buffer[0] = 0;
    link->GetDescription(buffer, MAX_PATH);
    out.description = buffer;
    std::string bytes = ReadFileBytes(file);
    if (bytes.size() > 0x40) out.rawShow = static_cast<unsigned char>(bytes[0x3C]);
    return ok;
}

class FlowTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    void SetUp() override {
        MoveTo(1000, 740);
        folder_ = ScratchFolder(std::string("flow_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        RemoveTrees();
        DeleteFileA(ShortcutPath().c_str());
    }
    void TearDown() override {
        RemoveTrees();
        DeleteFileA(ShortcutPath().c_str());
    }
    static void RemoveTrees() {
        for (const char* tree : {kTarget, kBeside, "C:\\Program Files\\OrvikBro.old"}) RemoveTree(tree);
    }
    bool Start(const char* exe = kStandInSetup) {
        if (!run_.Start(exe, folder_)) return false;
        installButton_ = run_.ControlAt(400, 160);
        return installButton_ != nullptr;
    }
    // The installer whose extraction takes long enough for input to come meanwhile.
    bool StartSlow() { return Start("setup_slow.exe"); }
    // The finish button: a control of the page container at the buttons' place
    // that is not the install button.
    bool WaitFinishPage(DWORD timeoutMs = 30000) {
        return WaitFor(
            [&] {
                HWND at = run_.ControlAt(400, 160);
                return at && at != installButton_ && GetParent(at) == GetParent(installButton_);
            },
            timeoutMs);
    }
    bool OnWelcomePage() {
        return run_.ControlAt(400, 160) == installButton_ && IsWindowVisible(installButton_);
    }
    void ClickInstall() { run_.ClickClient(400, 160); }
    void ClickFinish() { ASSERT_TRUE(run_.ClickFinish()); }
    // Clicks the browse button; the folder dialog that opens.
    HWND ClickBrowse() {
        run_.ClickClient(448, 100);
        return WaitDialog(run_.Proc().Id());
    }
    // Picks the folder at `path` in the chooser opened by "..." and presses OK: true
    // once the window is enabled again.
    bool BrowseTo(const std::vector<std::string>& path) {
        HWND dialog = ClickBrowse();
        if (!dialog) return false;
        HWND tree = nullptr;
        return WaitFor([&] {
                   tree = FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
                   return tree && TreeView_GetCount(tree) > 0;
               }) &&
               ClickTreeItem(tree, path) && ClickDialogButton(dialog, IDOK) &&
               WaitFor([&] { return IsWindowEnabled(run_.Window()); });
    }
    void SetFolderText(const std::string& text) {
        run_.ClickClient(200, 100);
        PressKey(VK_END);
        PressKeys({VK_SHIFT, VK_HOME});
        PressKey(VK_DELETE);
        if (!text.empty()) TypeText(text);
    }
    std::string FolderText() { return WindowText(run_.ControlAt(200, 100)); }
    // Installs and finishes with the desktop folder the shortcut goes to (the user's,
    // as DesktopFolder says) at `desktop` (made if it is missing) for the time of the
    // run; false when the installer did not start.
    bool InstallAndFinishWithDesktop(const std::wstring& desktop) {
        constexpr const wchar_t* kKey =
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
            return false;
        wchar_t old[MAX_PATH] = {};
        DWORD oldSize = sizeof old, oldType = 0;
        bool hadOld =
            RegQueryValueExW(key, L"Desktop", nullptr, &oldType, reinterpret_cast<BYTE*>(old), &oldSize) == 0;
        CreateDirectoryW(desktop.substr(0, desktop.find_last_of(L'\\')).c_str(), nullptr);
        CreateDirectoryW(desktop.c_str(), nullptr);
        RegSetValueExW(key, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(desktop.c_str()),
                       static_cast<DWORD>((desktop.size() + 1) * sizeof(wchar_t)));
        bool started = Start();
        if (started) {
            ClickInstall();
            if (WaitFinishPage()) {
                ClickFinish();
                EXPECT_EQ(run_.Proc().WaitExit(), 0u);
            }
        }
        if (hadOld)
            RegSetValueExW(key, L"Desktop", 0, oldType, reinterpret_cast<const BYTE*>(old), oldSize);
        else
            RegDeleteValueW(key, L"Desktop");
        RegCloseKey(key);
        return started;
    }
    // The error box of the installation, dismissed with OK; its text.
    std::string DismissErrorBox() {
        MessageBoxView box = WaitMessageBox(run_.Proc().Id(), 30000);
        if (!box.hwnd) return "(no box)";
        EXPECT_EQ(box.title, "安装错误");
        EXPECT_TRUE(box.hasIcon);
        EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
        ClickDialogButton(box.hwnd, IDOK);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); })) << "the box did not close";
        WaitInputTaken(run_.Proc());
        return box.text;
    }

    std::string folder_;
    InstallerRun run_;
    HWND installButton_ = nullptr;
};

TEST_F(FlowTest, InstallAndFinishWithTheInitialFolder) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(FolderText(), kTarget);
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    CreateDirectoryA((BuildFolder() + "\\screenshots").c_str(), nullptr);
    SaveWindowPicture(run_.Window(), BuildFolder() + "\\screenshots\\finish.bmp");
    ExpectInstalled(kTarget);
    std::string staged = ReadFileBytes(folder_ + "\\temp.dat");
    EXPECT_EQ(staged.size(), 1020876u);
    EXPECT_TRUE(staged == ReadFileBytes(BuildFolder() + "\\payload\\payload.zip"));

    ClickFinish();
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    EXPECT_FALSE(FileExists(folder_ + "\\Orvik浏览器.lnk"));
    LinkView link;
    ASSERT_TRUE(ReadShortcut(ShortcutPath(), link));
    EXPECT_EQ(link.path, std::string(kTarget) + "\\OrvikBrowser.exe");
    EXPECT_EQ(link.description, "Orvik Browser 轻巧安全不卡机浏览器");
    EXPECT_EQ(link.rawShow, SW_SHOW);

    // The shortcut starts the installed browser, which finds its five libraries.
    SHELLEXECUTEINFOA exec{sizeof exec};
    exec.fMask = SEE_MASK_NOCLOSEPROCESS;
    std::string lnk = ShortcutPath();
    exec.lpFile = lnk.c_str();
    exec.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExA(&exec));
    HWND browser = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (browser = FindWindowA("OrvikBrowser", "Orvik Browser")) != nullptr; }, 15000));
    EXPECT_EQ(WaitChildText(browser, "Static"), "All 5 libraries loaded");
    PostMessageA(browser, WM_CLOSE, 0, 0);
    if (exec.hProcess) {
        WaitForSingleObject(exec.hProcess, 5000);
        CloseHandle(exec.hProcess);
    }
}

TEST_F(FlowTest, StatusLineGoesThroughEveryReport) {
    std::string flowFolder = ScratchFolder("flow_status_viewer");
    Viewer v;
    ASSERT_TRUE(CopyInto(BuildFolder() + "\\form_viewer.exe", flowFolder));
    // The viewer runs the installer's own handlers and records the status text
    // that each progress report leaves in the label.
    ASSERT_TRUE(v.Start(flowFolder, {"--flow"}));
    HWND install = ChildAt(v.Window(), 400, 160);
    POINT p = v.At(400, 160);
    ClickAt(p.x, p.y);
    ASSERT_TRUE(WaitFor([&] { return v.Events().size() >= 7; }, 30000));
    EXPECT_EQ(v.Events(), (std::vector<std::string>{"status 正在安装...0%", "status 正在安装...16%",
                                                    "status 正在安装...33%", "status 正在安装...50%",
                                                    "status 正在安装...66%", "status 正在安装...83%",
                                                    "status 正在安装...100%"}));
    // The last report comes from the extraction into the folder beside the target;
    // the files are in the target once the finish page shows.
    ASSERT_TRUE(WaitFor([&] {
        HWND at = ChildAt(v.Window(), 400, 160);
        return at && at != install && GetParent(at) == GetParent(install);
    }));
    ExpectInstalled(kTarget);
}

TEST_F(FlowTest, EmptyFolderIsRefusedWithAWarning) {
    ASSERT_TRUE(Start());
    SetFolderText("");
    EXPECT_EQ(FolderText(), "");
    ClickInstall();
    EXPECT_EQ(DismissErrorBox(), "请选择安装目录!");
    EXPECT_TRUE(OnWelcomePage());
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    // The window is active again with the focus in the folder box: typing goes there.
    ASSERT_TRUE(XInput("type --delay 20 typed"));
    EXPECT_TRUE(WaitFor([&] { return FolderText() == "typed"; })) << FolderText();
}

TEST_F(FlowTest, BrowseThenCancelLeavesTheFolderBoxAsItWas) {
    ASSERT_TRUE(Start());
    SetFolderText("D:\\mine");
    HWND dialog = ClickBrowse();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(IsWindowEnabled(run_.Window()));
    ASSERT_TRUE(ClickDialogButton(dialog, IDCANCEL));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(run_.Window()); }));
    EXPECT_EQ(FolderText(), "D:\\mine");
}

TEST_F(FlowTest, BrowsedDriveRootInstallsThereAndTheShortcutPointsAtIt) {
    for (const EntryOnDisk& e : kEntries) DeleteFileA((std::string("C:\\") + e.name).c_str());
    ASSERT_TRUE(Start());
    ASSERT_TRUE(BrowseTo({"", "我的电脑", "(C:)"}));
    // The browser gets a folder of its own in the drive's root, never the root.
    EXPECT_EQ(FolderText(), "C:\\OrvikBrowser");
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    ExpectInstalled("C:\\OrvikBrowser");
    for (const EntryOnDisk& e : kEntries) EXPECT_FALSE(FileExists(std::string("C:\\") + e.name)) << e.name;
    ClickFinish();
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    LinkView link;
    ASSERT_TRUE(ReadShortcut(AllUsersShortcutPath(), link));
    EXPECT_EQ(link.path, "C:\\OrvikBrowser\\OrvikBrowser.exe");
    EXPECT_FALSE(FileExists(ShortcutPath())) << "on the user's desktop as well";
    DeleteFileA(AllUsersShortcutPath().c_str());
    RemoveTree("C:\\OrvikBrowser");
}

TEST_F(FlowTest, BrowsedOrvikBrowserFolderIsTakenAsItIs) {
    CreateDirectoryA("C:\\Apps", nullptr);
    CreateDirectoryA("C:\\Apps\\OrvikBrowser", nullptr);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(BrowseTo({"", "我的电脑", "(C:)", "Apps", "OrvikBrowser"}));
    EXPECT_EQ(FolderText(), "C:\\Apps\\OrvikBrowser");
    RemoveTree("C:\\Apps");
}

TEST_F(FlowTest, FocusStartsInTheFolderBoxAndTabStepsToBrowse) {
    ASSERT_TRUE(Start());
    HWND edit = run_.ControlAt(200, 100);
    HWND browse = run_.ControlAt(448, 100);
    GUITHREADINFO info{sizeof info};
    GetGUIThreadInfo(GetWindowThreadProcessId(run_.Window(), nullptr), &info);
    EXPECT_EQ(info.hwndFocus, edit);
    DWORD start = 1, end = 1;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);  // caret at the start, nothing selected
    EXPECT_EQ(end, 0u);
    PressKey(VK_TAB);
    GetGUIThreadInfo(GetWindowThreadProcessId(run_.Window(), nullptr), &info);
    EXPECT_EQ(info.hwndFocus, browse);
    PressKey(VK_RETURN);  // Enter on the browse button clicks nothing: no default button
    // Input is taken in order: once the Tab after it has moved the focus on, the
    // Enter has been handled too.
    PressKey(VK_TAB);
    EXPECT_TRUE(WaitFor([&] {
        GetGUIThreadInfo(GetWindowThreadProcessId(run_.Window(), nullptr), &info);
        return info.hwndFocus != browse;
    }));
    EXPECT_TRUE(TopLevelWindows(run_.Proc().Id(), "#32770").empty());
}

TEST_F(FlowTest, UnwritableStagingFileIsToldAndNothingIsExtracted) {
    // An old temp.dat that cannot be replaced, and one that is a folder that holds a
    // file (an empty one is removed and the staging file made in its place).
    for (int variant = 0; variant < 2; ++variant) {
        std::string staging = folder_ + "\\temp.dat";
        RemoveTree(staging);
        DeleteFileA(staging.c_str());
        if (variant == 0) {
            WriteFileBytes(staging, ReadFileBytes(BuildFolder() + "\\payload\\payload.zip"));
            SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_READONLY);
        } else {
            CreateDirectoryA(staging.c_str(), nullptr);
            WriteFileBytes(staging + "\\kept", "kept");
        }
        InstallerRun run;
        ASSERT_TRUE(run.Start(kStandInSetup, folder_));
        HWND install = run.ControlAt(400, 160);
        run.ClickClient(400, 160);
        MessageBoxView box = WaitMessageBox(run.Proc().Id(), 30000);
        ASSERT_NE(box.hwnd, nullptr) << variant;
        EXPECT_EQ(box.title, "安装错误");
        // Read-only: the name may not be removed; a folder with a file: not empty.
        EXPECT_EQ(
            box.text,
            BoxText({"安装失败：无法写入临时文件 " + staging,
                     variant == 0 ? "安装程序所在的文件夹里已有一个不能替换的同名文件。"
                                  : "安装程序所在的文件夹里已有一个同名的文件夹。",
                     variant == 0 ? "请删除这个文件后重试，或把 setup.exe 复制到另一个文件夹后再运行。"
                                  : "请移走这个文件夹后重试，或把 setup.exe 复制到另一个文件夹后再运行。"}));
        ClickDialogButton(box.hwnd, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); })) << variant;
        WaitInputTaken(run.Proc());
        EXPECT_EQ(run.ControlAt(400, 160), install) << "back on the welcome page";
        EXPECT_FALSE(FileExists(std::string(kTarget) + "\\OrvikBrowser.exe")) << variant;
        ASSERT_TRUE(run.ClickCloseBox());
        EXPECT_EQ(run.Proc().WaitExit(), 0u);
        SetFileAttributesA(staging.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(FlowTest, LockedBrowserIsToldAndASecondAttemptSucceeds) {
    CreateDirectoryA("C:\\Program Files", nullptr);
    CreateDirectoryA(kTarget, nullptr);
    std::string exe = std::string(kTarget) + "\\OrvikBrowser.exe";
    HANDLE held =
        CreateFileA(exe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Start());
    ClickInstall();
    // Found before anything is written: the earlier folder holds only that file.
    EXPECT_EQ(DismissErrorBox(), InUseText({exe}));
    EXPECT_TRUE(OnWelcomePage());
    EXPECT_FALSE(FileExists(kBeside));
    CloseHandle(held);
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    ExpectInstalled(kTarget);
}

TEST_F(FlowTest, DamagedArchiveIsToldAndNeverFinished) {
    ASSERT_TRUE(run_.Start("setup_damaged_payload.exe", folder_));
    installButton_ = run_.ControlAt(400, 160);
    ClickInstall();
    EXPECT_EQ(DismissErrorBox(), DamagedText("OrvikBrowser.exe"));
    EXPECT_TRUE(OnWelcomePage());
    // The archive of a failed installation is of no use: it is gone already.
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    // The entries before the damaged one were written beside the target, which the
    // installation never reached.
    EXPECT_FALSE(FileExists(kTarget));
    ASSERT_TRUE(run_.ClickCloseBox());
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_FALSE(FileExists(ShortcutPath()));
    EXPECT_FALSE(FileExists(kTarget));
    EXPECT_FALSE(FileExists(kBeside)) << "the half-made folder stays";
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
}

TEST_F(FlowTest, KeysPressedDuringAFailingInstallationDoNotAnswerTheBoxAndTheCloseComesAfterIt) {
    // An installer whose extraction takes a while and then fails at its last entry:
    // the keys come while the extraction still runs.
    ASSERT_TRUE(run_.Start("setup_slow_damaged.exe", folder_));
    installButton_ = run_.ControlAt(400, 160);
    // Install, and Alt+F4 pressed at once, while the extraction runs.
    ASSERT_TRUE(XMoveTo(run_.At(400, 160)));
    ASSERT_TRUE(XInput("click 1 key --delay 0 alt+F4"));
    MessageBoxView box = WaitMessageBox(run_.Proc().Id(), 30000);
    ASSERT_NE(box.hwnd, nullptr) << "the failure box never showed";
    ASSERT_TRUE(WaitInputTaken(run_.Proc()));
    EXPECT_TRUE(IsWindow(box.hwnd) && IsWindowVisible(box.hwnd)) << "the box was answered by queued input";
    EXPECT_EQ(box.text, DamagedText("last.bin"));
    // Behind the box: the welcome page, the status and the bar put back.
    EXPECT_TRUE(OnWelcomePage());
    HWND status = FindWindowExA(GetParent(installButton_), nullptr, nullptr, "正在安装...0%");
    EXPECT_NE(status, nullptr) << "the status is not back at 0%";
    if (status) EXPECT_FALSE(IsWindowVisible(status));
    HWND bar = FindWindowExA(GetParent(installButton_), nullptr, "msctls_progress32", nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    CreateDirectoryA((BuildFolder() + "\\screenshots").c_str(), nullptr);
    SaveWindowPicture(run_.Window(), BuildFolder() + "\\screenshots\\failure-box.bmp");
    EXPECT_TRUE(run_.Proc().Running()) << "the close came before the box was answered";
    // The Alt+F4 asked for a close: it comes once the box is answered.
    ClickDialogButton(box.hwnd, IDOK);
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_FALSE(FileExists(kTarget));
}

// With the real stand-in payload the extraction ends before the second click of a
// double click comes, and that click lands on the finish button where install was.
TEST_F(FlowTest, DoubleClickOnInstallWithAShortInstallationEndsOnTheFinishPage) {
    for (int delay : {50, 150, 300}) {
        for (int round = 0; round < 10; ++round) {
            InstallerRun run;
            ASSERT_TRUE(run.Start(kStandInSetup, folder_));
            HWND install = run.ControlAt(400, 160);
            ASSERT_TRUE(XMoveTo(run.At(400, 160)));
            ASSERT_TRUE(XInput("click --repeat 2 --delay " + std::to_string(delay) + " 1"));
            ASSERT_TRUE(WaitFor([&] { return run.ControlAt(400, 160) != install; }, 30000)) << delay;
            ASSERT_TRUE(WaitInputTaken(run.Proc()));
            ASSERT_TRUE(run.Proc().Running()) << "the second click, " << delay << " ms later, finished it";
            EXPECT_FALSE(FileExists(ShortcutPath()));
            // Done with it: closed without looking for the close box on screen.
            PostMessageW(run.Window(), WM_CLOSE, 0, 0);
            EXPECT_EQ(run.Proc().WaitExit(), 0u);
        }
    }
}

TEST_F(FlowTest, DoubleClickOnInstallEndsOnTheFinishPage) {
    ASSERT_TRUE(StartSlow());
    ASSERT_TRUE(XMoveTo(run_.At(400, 160)));
    ASSERT_TRUE(XInput("click --repeat 2 --delay 40 1"));
    ASSERT_TRUE(WaitFinishPage());
    ASSERT_TRUE(WaitInputTaken(run_.Proc()));
    EXPECT_TRUE(run_.Proc().Running()) << "the second click finished the installation";
    EXPECT_TRUE(WaitFinishPage(0));
    EXPECT_FALSE(FileExists(ShortcutPath()));
}

TEST_F(FlowTest, CloseBoxClickedDuringTheExtractionStillCloses) {
    ASSERT_TRUE(StartSlow());
    RECT box = run_.CloseBox();
    ASSERT_FALSE(IsRectEmpty(&box));
    POINT close{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    ASSERT_TRUE(XMoveTo(run_.At(400, 160)));
    ASSERT_TRUE(
        XInput("click 1 mousemove " + std::to_string(close.x) + " " + std::to_string(close.y) + " click 1"));
    EXPECT_EQ(run_.Proc().WaitExit(30000), 0u);
    EXPECT_TRUE(FileExists(std::string(kTarget) + "\\last.bin"));
    // The staging file goes with the installer.
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    EXPECT_FALSE(FileExists(ShortcutPath()));
}

TEST_F(FlowTest, DesktopPathWithADotGetsARealShortcut) {
    const char desktop[] = "C:\\users\\john.doe\\Desktop";
    std::string lnk = std::string(desktop) + "\\Orvik浏览器.lnk";
    DeleteFileA(lnk.c_str());
    ASSERT_TRUE(InstallAndFinishWithDesktop(L"C:\\users\\john.doe\\Desktop"));

    LinkView link;
    ASSERT_TRUE(FileExists(lnk)) << lnk;
    EXPECT_FALSE(FileExists(std::string(desktop) + "\\Orvik浏览器"));
    ASSERT_TRUE(ReadShortcut(lnk, link));
    EXPECT_EQ(link.path, std::string(kTarget) + "\\OrvikBrowser.exe");
    EXPECT_EQ(link.description, "Orvik Browser 轻巧安全不卡机浏览器");
    // Kept for lnkinfo (tests/independent-readers.sh).
    CreateDirectoryA("C:\\orvik-tests", nullptr);
    CreateDirectoryA("C:\\orvik-tests\\john.doe", nullptr);
    EXPECT_TRUE(CopyFileA(lnk.c_str(), "C:\\orvik-tests\\john.doe\\Orvik浏览器.lnk", FALSE));
}

TEST_F(FlowTest, DesktopThatGbkCannotNameGetsTheShortcut) {
    // "ñ" is no GBK character.
    const wchar_t desktop[] = L"C:\\users\\nuñez\\Desktop";
    std::wstring lnk = std::wstring(desktop) + L"\\Orvik浏览器.lnk";
    DeleteFileW(lnk.c_str());
    ASSERT_TRUE(InstallAndFinishWithDesktop(desktop));

    EXPECT_FALSE(FileExists(folder_ + "\\Orvik浏览器.lnk")) << "put beside the installer";
    ComPtr<IShellLinkW> link;
    ASSERT_TRUE(SUCCEEDED(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))));
    ComPtr<IPersistFile> persist;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(persist.put()))));
    EXPECT_TRUE(SUCCEEDED(persist->Load(lnk.c_str(), STGM_READ))) << "no shortcut on the desktop";
    wchar_t path[MAX_PATH] = {};
    link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH);
    EXPECT_EQ(std::wstring(path), L"C:\\Program Files\\OrvikBrowser\\OrvikBrowser.exe");
    DeleteFileW(lnk.c_str());
}

TEST_F(FlowTest, MakersInfoZipArchiveInstallsByteForByte) {
    ASSERT_TRUE(run_.Start("setup_infozip.exe", folder_));
    installButton_ = run_.ControlAt(400, 160);
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    std::string tree = BuildFolder() + "\\infozip\\tree";
    for (const char* name :
         {"OrvikBrowser.exe", "bin\\ovnet.dll", "bin\\ovcore.dll", "bin\\plugins\\readme.txt"}) {
        std::string installed = ReadFileBytes(std::string(kTarget) + "\\" + name);
        EXPECT_FALSE(installed.empty()) << name;
        EXPECT_TRUE(installed == ReadFileBytes(tree + "\\" + name)) << name;
    }
}

// Run by tests/sign-test.sh with the signed copy of the installer it made.
TEST_F(FlowTest, SignedInstallerInstalls) {
    const char* signedSetup = getenv("ORVIK_SIGNED_SETUP");
    if (!signedSetup) GTEST_SKIP() << "ORVIK_SIGNED_SETUP names no signed installer";
    ASSERT_TRUE(run_.Start(signedSetup, folder_));
    installButton_ = run_.ControlAt(400, 160);
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    ExpectInstalled(kTarget);
    ClickFinish();
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_TRUE(FileExists(ShortcutPath()));
}

TEST_F(FlowTest, TargetThatIsAFileIsTold) {
    std::string target = folder_ + "\\target";
    WriteFileBytes(target, "a file");
    ASSERT_TRUE(Start());
    SetFolderText(target);
    ClickInstall();
    EXPECT_EQ(DismissErrorBox(),
              BoxText({"安装失败：无法写入 " + target, "文件夹应在的位置上有一个名为“target”的文件。",
                       "请移走或重命名这个文件，或选择另一个安装目录。"}));
    EXPECT_TRUE(OnWelcomePage());
    EXPECT_EQ(FolderText(), target);
}

// A name the installer's code page cannot hold, and a file held open in an earlier
// folder, found before anything is written.
TEST_F(FlowTest, FailureBoxNamesThePathAndTheSystemsReason) {
    CreateDirectoryA("C:\\Program Files", nullptr);
    std::string locked = folder_ + "\\locked";
    CreateDirectoryA(locked.c_str(), nullptr);
    UniqueFile held(CreateFileA((locked + "\\ovgfx.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(Start());
    // GBK holds no "ñ": the installer's text has "?" there, which no path holds.
    SendMessageW(run_.ControlAt(200, 100), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\nuñez"));
    ClickInstall();
    EXPECT_EQ(DismissErrorBox(),
              BoxText({"安装失败：无法写入 C:\\nu?ez", "路径中有安装程序无法使用的字符（显示为“?”）。",
                       "请换用只含中文、英文字母和数字的安装目录。"}));
    EXPECT_TRUE(OnWelcomePage());
    SendMessageW(run_.ControlAt(200, 100), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(std::wstring(locked.begin(), locked.end()).c_str()));
    ClickInstall();
    EXPECT_EQ(DismissErrorBox(), InUseText({locked + "\\ovgfx.dll"}));
    EXPECT_TRUE(OnWelcomePage());
}

// Every box a failure brings, one real cause each under Wine (the error without a
// system text through the failing-read build's seam), read whole as the user reads
// it: what failed and where, why, what to do. Each row starts its own installer.
TEST_F(FlowTest, EveryBoxSaysWhatHappenedAndWhatToDo) {
    std::string file = folder_ + "\\afile";
    WriteFileBytes(file, "not a folder");
    std::string tempDat = ScratchFolder("flow_boxes_temp_dat");
    RemoveTree(tempDat + "\\temp.dat");
    CreateDirectoryA((tempDat + "\\temp.dat").c_str(), nullptr);
    WriteFileBytes(tempDat + "\\temp.dat\\kept", "kept");
    // A program folder that cannot be written: a tmpfs mounted read-only, with
    // setup.exe in it (as root; elsewhere that row is left out and said so). Wine
    // tells it as access denied, whose system text adds nothing; a write-protected
    // medium on Windows also shows the system's text.
    std::string readOnly = ScratchFolder("flow_boxes_read_only");
    std::string unixReadOnly = UnixPath(readOnly);
    bool mounted = RunUnix("mount -t tmpfs -o size=4m tmpfs '" + unixReadOnly + "'") &&
                   CopyInto(BuildFolder() + "\\" + kStandInSetup, readOnly, "setup.exe") &&
                   RunUnix("mount -o remount,ro '" + unixReadOnly + "'");
    std::string browser = std::string(kTarget) + "\\OrvikBrowser.exe";
    constexpr const char* kCopyLocal = "请把 setup.exe 复制到本机的磁盘（例如桌面）上再运行。";
    constexpr const char* kUnread = "安装程序所在的磁盘读不出数据（例如 U 盘已拔出，或网络已断开）。";
    constexpr const char* kNotFull = "请输入完整的安装目录，例如 C:\\Program Files\\OrvikBrowser";
    struct Row {
        const char* label;
        std::string folder;  // typed into the folder box; empty: the one shown
        std::string text;
        const char* exe = kStandInSetup;
        std::string programFolder;  // empty: the test's own
        std::vector<std::string> env;
        bool atFinish = false;  // the box comes after the finish button
        std::string title = "安装错误";
    };
    std::vector<Row> rows = {
        {"a folder that is not a full path", "abc\\OrvikBrowser", kNotFull},
        {"a space for a folder", " ", kNotFull},
        {"a missing drive letter", "Q:\\OrvikBrowser",
         BoxText({"安装失败：无法写入 Q:\\", "驱动器 Q: 不存在。", "请选择一个存在的驱动器上的安装目录。"})},
        {"a file in the way", file + "\\OrvikBrowser",
         BoxText({"安装失败：无法写入 " + file, "文件夹应在的位置上有一个名为“afile”的文件。",
                  "请移走或重命名这个文件，或选择另一个安装目录。"})},
        {"a refused character", "C:\\a<b",
         BoxText({"安装失败：无法写入 C:\\a<b", "文件夹名称中不能含有字符“<”。", "请去掉这个字符后重试。"})},
        {"a read-only program folder", "",
         BoxText({"安装失败：无法写入临时文件 " + readOnly + "\\temp.dat", "安装程序所在的文件夹不能写入。",
                  kCopySetup}),
         kStandInSetup, readOnly},
        {"a folder at temp.dat", "",
         BoxText({"安装失败：无法写入临时文件 " + tempDat + "\\temp.dat",
                  "安装程序所在的文件夹里已有一个同名的文件夹。",
                  "请移走这个文件夹后重试，或把 setup.exe 复制到另一个文件夹后再运行。"}),
         kStandInSetup, tempDat},
        {"a failing read", "",
         BoxText({"安装失败：无法读取安装程序的数据 " + folder_ + "\\temp.dat", kUnread,
                  SystemText(ERROR_DEVICE_NOT_CONNECTED), kCopyLocal}),
         "setup_failing_read.exe"},
        {"a failing read of setup.exe", "",
         BoxText({"安装失败：无法读取安装程序的数据 " + folder_ + "\\setup.exe", kUnread,
                  SystemText(ERROR_DEVICE_NOT_CONNECTED), kCopyLocal}),
         "setup_failing_image_read.exe"},
        {"an error without a system text",
         "",
         BoxText({"安装失败：无法读取安装程序的数据 " + folder_ + "\\temp.dat", kUnread,
                  "系统没有此错误的说明（错误代码 536870913）。", kCopyLocal}),
         "setup_failing_read.exe",
         "",
         {"ORVIK_TEST_READ_ERROR=0x20000001"}},
        {"a shortcut that cannot be made",
         "",
         BoxText({"Orvik浏览器已经安装，但无法创建快捷方式 " + ShortcutPath(), "那里已有一个同名的文件夹。",
                  "可以从 " + browser + " 启动 Orvik浏览器。"}),
         kStandInSetup,
         "",
         {},
         true,
         "快捷方式未创建"},
    };
    for (const Row& row : rows) {
        if (row.programFolder == readOnly && !mounted) {
            printf("%s: left out, no tmpfs can be mounted here\n", row.label);
            continue;
        }
        // A folder of the user's with a file in it, where the shortcut would go.
        RemoveTree(ShortcutPath());
        if (row.atFinish) {
            CreateDirectoryA(ShortcutPath().c_str(), nullptr);
            WriteFileBytes(ShortcutPath() + "\\kept.txt", "the user's");
        }
        InstallerRun run;
        std::string at = row.programFolder.empty() ? folder_ : row.programFolder;
        ASSERT_TRUE(at == readOnly ? run.StartThere(at, row.env) : run.Start(row.exe, at, row.env))
            << row.label;
        HWND install = run.ControlAt(400, 160);
        if (!row.folder.empty()) {
            std::wstring wide(row.folder.begin(), row.folder.end());
            SendMessageW(run.ControlAt(200, 100), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        }
        run.ClickClient(400, 160);
        if (row.atFinish) ASSERT_TRUE(run.ClickFinish()) << row.label;
        MessageBoxView box = WaitMessageBox(run.Proc().Id(), 30000);
        ASSERT_NE(box.hwnd, nullptr) << row.label << ": no box";
        EXPECT_EQ(box.title, row.title) << row.label;
        EXPECT_EQ(box.text, row.text) << row.label;
        printf("%s: %s\n", row.label, box.text.c_str());
        // The finish page promised a shortcut: it is told before the process ends,
        // which it then does with 0 as always.
        if (row.atFinish) EXPECT_TRUE(run.Proc().Running());
        ClickDialogButton(box.hwnd, IDOK);
        if (row.atFinish) {
            EXPECT_EQ(run.Proc().WaitExit(), 0u) << row.label;
            ExpectInstalled(kTarget);
            EXPECT_EQ(ReadFileBytes(ShortcutPath() + "\\kept.txt"), "the user's");
            RemoveTree(kTarget);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); })) << row.label;
        WaitInputTaken(run.Proc());
        EXPECT_EQ(run.ControlAt(400, 160), install) << row.label << ": not back on the welcome page";
        EXPECT_FALSE(FileExists(browser)) << row.label;
        ASSERT_TRUE(run.ClickCloseBox());
        EXPECT_EQ(run.Proc().WaitExit(), 0u) << row.label;
    }
    RemoveTree(ShortcutPath());
    if (mounted) RunUnix("umount -l '" + unixReadOnly + "'");
}

// A drive too small for the installation: a small tmpfs mounted on the Unix side (the
// tests run as root where they can; elsewhere this is skipped). Told before a file
// is written, with what the installation needs and what the drive has.
TEST_F(FlowTest, AFullDiskIsToldBeforeAFileIsWritten) {
    std::string small = ScratchFolder("flow_small_disk");
    std::string unixPath = UnixPath(small);
    ASSERT_FALSE(unixPath.empty());
    if (!RunUnix("mount -t tmpfs -o size=500k tmpfs '" + unixPath + "' && touch '" + unixPath +
                 "/mounted'") ||
        !FileExists(small + "\\mounted"))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_TRUE(Start());
    std::string target = small + "\\OrvikBrowser";
    SetFolderText(target);
    ClickInstall();
    std::string text = DismissErrorBox();
    EXPECT_TRUE(OnWelcomePage());
    bool written = FileExists(target);
    RunUnix("umount -l '" + unixPath + "'");
    EXPECT_FALSE(written);
    // The stand-in's six files (2.5 MB) and the margin of 16 MB; 500 KB free.
    EXPECT_EQ(text, "安装失败：" + target +
                        " 所在的磁盘空间不足：需要 19 MB，可用 0 MB。\r\n请腾出磁盘空间后重试。")
        << text;
}

TEST_F(FlowTest, ASecondInstallerBringsTheFirstToTheFrontAndEnds) {
    ASSERT_TRUE(Start());
    // Something else in front first.
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    SetForegroundWindow(other);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == other; }));
    std::string second = ScratchFolder("flow_second_installer");
    ASSERT_TRUE(CopyInto(BuildFolder() + "\\" + kStandInSetup, second, "setup.exe"));
    Process process;
    ASSERT_TRUE(process.Start(second + "\\setup.exe", second));
    EXPECT_EQ(process.WaitExit(), 0u);
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == run_.Window(); }))
        << "the first is not in front";
    EXPECT_TRUE(TopLevelWindows(process.Id()).empty());
    EXPECT_FALSE(FileExists(second + "\\temp.dat"));
    DestroyWindow(other);
    EXPECT_TRUE(run_.Proc().Running());
}

TEST_F(FlowTest, ClosingOnTheFinishPageLeavesNoShortcutAndNoStagingFile) {
    ASSERT_TRUE(Start());
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    EXPECT_TRUE(FileExists(folder_ + "\\temp.dat"));
    ASSERT_TRUE(run_.ClickCloseBox());
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    EXPECT_FALSE(FileExists(ShortcutPath()));
    EXPECT_FALSE(FileExists(folder_ + "\\Orvik浏览器.lnk"));
}

TEST_F(FlowTest, ProgramDirectoryWithATrailByteBackslash) {
    // 乗 is 81 5C in GBK; the installer's folder is the real one, where it stages.
    std::string folder = folder_ + "\\乗";
    CreateDirectoryA(folder.c_str(), nullptr);
    folder_ = folder;
    ASSERT_TRUE(Start());
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    EXPECT_TRUE(FileExists(folder + "\\temp.dat"));
    ExpectInstalled(kTarget);
    ClickFinish();
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_FALSE(FileExists(folder + "\\temp.dat"));
}

// A browser-sized number of entries: the status line goes through every percentage,
// and the window answers other processes and paints throughout.
TEST_F(FlowTest, ThreeThousandEntriesShowEveryPercentageWhileTheWindowAnswers) {
    std::string flowFolder = ScratchFolder("flow_many_viewer");
    Viewer v;
    ASSERT_TRUE(v.Start(flowFolder, {"--flow"}, {}, "form_viewer_many.exe"));
    HWND window = v.Window();
    HWND install = ChildAt(window, 400, 160);
    POINT p = v.At(400, 160);
    ClickAt(p.x, p.y);
    DWORD longestAnswer = 0, repaint = 0;
    bool invalidated = false, painted = false, answered = true;
    WaitFor(
        [&] {
            size_t events = v.Events().size();
            if (events > 3031) return true;
            DWORD start = GetTickCount();
            DWORD_PTR result = 0;
            answered = answered && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result);
            longestAnswer = std::max(longestAnswer, GetTickCount() - start);
            // Once, in the midst of the extraction: a part of the window made invalid
            // from here is painted by the installer's heartbeat.
            if (!invalidated && events > 300 && events < 2000) {
                invalidated = true;
                RECT r{20, 200, 120, 230};
                InvalidateRect(window, &r, FALSE);
                DWORD at = GetTickCount();
                painted = WaitFor([&] { return !GetUpdateRect(window, nullptr, FALSE); }, 1000);
                repaint = GetTickCount() - at;
            }
            Sleep(50);
            return false;
        },
        60000);
    EXPECT_TRUE(answered) << "a message sent from here was not answered within 1 s";
    EXPECT_LT(longestAnswer, 1000u);
    ASSERT_TRUE(invalidated) << "the extraction ended before it could be seen";
    EXPECT_TRUE(painted);
    EXPECT_LE(repaint, 200u);

    std::vector<std::string> events = v.Events();
    ASSERT_EQ(events.size(), 3032u);  // 3,031 entries and the end
    for (size_t i = 0; i < events.size(); ++i) {
        int percent = i + 1 == events.size() ? 100 : static_cast<int>(static_cast<double>(i) / 3031 * 100.0);
        ASSERT_EQ(events[i], "status 正在安装..." + std::to_string(percent) + "%") << "event " << i;
    }
    ASSERT_TRUE(WaitFor([&] {
        HWND at = ChildAt(window, 400, 160);
        return at && at != install;
    }));
    EXPECT_NE(FindWindowExA(GetParent(install), nullptr, nullptr, "正在安装...100%"), nullptr);
    EXPECT_TRUE(WaitFor([] { return FileExists(std::string(kTarget) + "\\part29\\file099.dat"); }));
}

TEST_F(FlowTest, CloseSentDuringTheExtractionWaitsUntilItHasEnded) {
    ASSERT_TRUE(Start("setup_many.exe"));
    ClickInstall();
    ASSERT_TRUE(WaitFor([] { return FileExists(std::string(kBeside) + "\\part03"); }, 30000));
    DWORD_PTR result = 0;
    // Answered at once; the window stays until the installation has ended.
    EXPECT_TRUE(SendMessageTimeoutW(run_.Window(), WM_CLOSE, 0, 0, SMTO_NORMAL, 1000, &result));
    EXPECT_FALSE(FileExists(kTarget)) << "it ended too soon to show anything";
    EXPECT_EQ(run_.Proc().WaitExit(60000), 0u);
    EXPECT_FALSE(FileExists(kBeside));
    std::string tree = BuildFolder() + "\\trees\\many";
    for (const char* name : {"OrvikBrowser.exe", "part00\\file000.dat", "part29\\file099.dat"})
        EXPECT_TRUE(ReadFileBytes(std::string(kTarget) + "\\" + name) == ReadFileBytes(tree + "\\" + name))
            << name;
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    EXPECT_FALSE(FileExists(ShortcutPath()));
}

// make PAYLOAD=DIR: a folder with Chinese names, an empty file and an empty folder
// is installed with its names, contents and times.
TEST_F(FlowTest, APackedBrowserFolderInstallsByteForByte) {
    ASSERT_TRUE(Start("setup_chinese.exe"));
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    std::string tree = BuildFolder() + "\\trees\\chinese";
    for (const char* name :
         {"OrvikBrowser.exe", "资源\\用户数据\\书签.json", "资源\\录.txt", "浏览器插件\\扩展.dll"}) {
        std::string installed = std::string(kTarget) + "\\" + name, source = tree + "\\" + name;
        ASSERT_TRUE(FileExists(installed)) << installed;
        EXPECT_TRUE(ReadFileBytes(installed) == ReadFileBytes(source)) << name;
        WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
        ASSERT_TRUE(GetFileAttributesExA(installed.c_str(), GetFileExInfoStandard, &a));
        ASSERT_TRUE(GetFileAttributesExA(source.c_str(), GetFileExInfoStandard, &b));
        EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0) << name;
    }
    DWORD empty = GetFileAttributesA((std::string(kTarget) + "\\浏览器插件\\空文件夹").c_str());
    EXPECT_TRUE(empty != INVALID_FILE_ATTRIBUTES && (empty & FILE_ATTRIBUTE_DIRECTORY));
}

// What a screen reader finds, asking each of the window's controls from this process.
struct AccessibleView {
    HWND hwnd;
    long role = 0;
    std::wstring name, action;
    ComPtr<IAccessible> object;
};

BOOL CALLBACK CollectWindow(HWND h, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
}

std::vector<AccessibleView> AccessibleControls(HWND window) {
    std::vector<HWND> children;
    EnumChildWindows(window, CollectWindow, reinterpret_cast<LPARAM>(&children));
    std::vector<AccessibleView> views;
    for (HWND h : children) {
        AccessibleView v{h};
        if (FAILED(AccessibleObjectFromWindow(h, OBJID_CLIENT, IID_PPV_ARGS(v.object.put())))) continue;
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        VARIANT role;
        VariantInit(&role);
        if (SUCCEEDED(v.object->get_accRole(self, &role)) && role.vt == VT_I4) v.role = role.lVal;
        BSTR text = nullptr;
        if (v.object->get_accName(self, &text) == S_OK && text) v.name = text;
        SysFreeString(text);
        text = nullptr;
        if (v.object->get_accDefaultAction(self, &text) == S_OK && text) v.action = text;
        SysFreeString(text);
        views.push_back(std::move(v));
    }
    return views;
}

TEST_F(FlowTest, AScreenReaderFindsTheButtonsAndTheLinkAndCanInstall) {
    ASSERT_TRUE(Start());
    std::vector<AccessibleView> views = AccessibleControls(run_.Window());
    auto find = [&](long role, const std::wstring& name) -> AccessibleView* {
        for (AccessibleView& v : views)
            if (v.role == role && v.name == name) return &v;
        return nullptr;
    };
    AccessibleView* install = find(ROLE_SYSTEM_PUSHBUTTON, L"安装");
    ASSERT_NE(install, nullptr) << "no push button named 安装";
    EXPECT_EQ(install->hwnd, installButton_);
    EXPECT_FALSE(install->action.empty());
    EXPECT_NE(find(ROLE_SYSTEM_PUSHBUTTON, L"完成"), nullptr) << "no push button named 完成";
    EXPECT_NE(find(ROLE_SYSTEM_LINK, L"更多信息"), nullptr) << "no link named 更多信息";
    for (const AccessibleView& v : views) EXPECT_NE(v.name, L"图形按钮1") << "the form's title is read out";
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    EXPECT_EQ(install->object->accDoDefaultAction(self), S_OK);
    ASSERT_TRUE(WaitFinishPage());
    ExpectInstalled(kTarget);
}

// Keyboard only, as a person without a mouse installs: real X keys.
class KeyboardTest : public FlowTest {
   protected:
    HWND Focus() {
        GUITHREADINFO info{sizeof info};
        GetGUIThreadInfo(GetWindowThreadProcessId(run_.Window(), nullptr), &info);
        return info.hwndFocus;
    }
    bool WaitFocus(HWND expected) {
        return WaitFor([&] { return Focus() == expected; });
    }
    // The keys, sent and taken.
    bool Keys(const std::string& keys) {
        return XInput("key --delay 30 " + keys) && WaitQueueTaken(run_.Window());
    }
};

TEST_F(KeyboardTest, TabStepsInReadingOrderAndEnterInstallsAndFinishes) {
    ASSERT_TRUE(Start());
    HWND edit = run_.ControlAt(200, 100), browse = run_.ControlAt(448, 100), link = run_.ControlAt(200, 160);
    ASSERT_TRUE(WaitFocus(edit));
    // Enter in the folder box presses nothing.
    ASSERT_TRUE(Keys("Return"));
    EXPECT_TRUE(OnWelcomePage());
    EXPECT_TRUE(TopLevelWindows(run_.Proc().Id(), "#32770").empty());
    const HWND order[] = {browse, link, installButton_, edit};
    for (HWND next : order) {
        ASSERT_TRUE(Keys("Tab"));
        EXPECT_TRUE(WaitFocus(next)) << "the focus is on " << ClassOf(Focus()) << " " << WindowText(Focus());
    }
    ASSERT_TRUE(Keys("shift+Tab"));
    ASSERT_TRUE(WaitFocus(installButton_));
    ASSERT_TRUE(Keys("Return"));
    ASSERT_TRUE(WaitFinishPage());
    HWND finish = run_.ControlAt(400, 160);
    EXPECT_TRUE(WaitFocus(finish)) << "the finish page's focus is on " << ClassOf(Focus());
    ExpectInstalled(kTarget);
    // An Enter within the double-click time after the page appeared is the second
    // press of a double press on install, and finishes nothing.
    ASSERT_TRUE(Keys("Return"));
    EXPECT_TRUE(run_.Proc().Running());
    Sleep(GetDoubleClickTime() + 50);  // a person who reads the page first
    ASSERT_TRUE(XInput("key Return"));
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_TRUE(FileExists(ShortcutPath()));
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
}

TEST_F(KeyboardTest, TheInstallingPageHasTheFocusOnTheBarAndSpacePressesInstall) {
    ASSERT_TRUE(StartSlow());
    ASSERT_TRUE(Keys("Tab Tab Tab"));
    ASSERT_TRUE(WaitFocus(installButton_));
    ASSERT_TRUE(XInput("key space"));
    HWND bar = nullptr;
    ASSERT_TRUE(WaitFor([&] { return ClassOf(bar = Focus()) == "msctls_progress32"; }, 30000))
        << "the focus is on " << ClassOf(Focus());
    EXPECT_TRUE(IsWindowVisible(bar));
    ASSERT_TRUE(WaitFinishPage(60000));
    EXPECT_TRUE(WaitFocus(run_.ControlAt(400, 160)));
}

TEST_F(KeyboardTest, SpaceOnBrowseOpensTheChooserAtTheFolderAndEscapeKeepsTheText) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Keys("Tab"));
    ASSERT_TRUE(WaitFocus(run_.ControlAt(448, 100)));
    ASSERT_TRUE(XInput("key space"));
    HWND dialog = WaitDialog(run_.Proc().Id());
    ASSERT_NE(dialog, nullptr);
    // It opens where the box points: the folder itself does not exist yet, the one
    // above it does.
    HWND tree = nullptr;
    std::string selected;
    EXPECT_TRUE(WaitFor([&] {
        tree = FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr);
        selected = tree ? SelectedTreeItem(tree) : "";
        return selected == "Program Files";
    })) << "selected: "
        << selected;
    ASSERT_TRUE(XInput("key Escape"));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog) && IsWindowEnabled(run_.Window()); }));
    EXPECT_EQ(FolderText(), kTarget);
}

std::string Gbk(const std::wstring& wide) {
    std::string text(wide.size() * 2 + 1, '\0');
    text.resize(static_cast<size_t>(WideCharToMultiByte(936, 0, wide.c_str(), -1, text.data(),
                                                        static_cast<int>(text.size()), nullptr, nullptr)) -
                1);
    return text;
}

// Reads the screen reader's view from another process.
TEST_F(FlowTest, EveryObjectAScreenReaderMeetsHasTheNameBesideIt) {
    ASSERT_TRUE(Start());
    std::vector<AccessibleView> views = AccessibleControls(run_.Window());
    // Every control of every page (the later pages' are made by now).
    ASSERT_GE(views.size(), 18u);
    std::vector<std::wstring> names;
    for (AccessibleView& v : views) {
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        VARIANT state;
        VariantInit(&state);
        v.object.get()->get_accState(self, &state);
        bool focusable = state.vt == VT_I4 && (state.lVal & STATE_SYSTEM_FOCUSABLE);
        EXPECT_FALSE(v.name.empty()) << ClassOf(v.hwnd) << " role " << v.role
                                     << (focusable ? ", focusable" : "") << " has no name";
        EXPECT_NE(v.name, L"选择框");
        EXPECT_NE(v.name, L"...");
        names.push_back(v.name);
        // Decorations take no focus.
        if (ClassOf(v.hwnd) == "OrvikControl" && v.role != ROLE_SYSTEM_PUSHBUTTON &&
            v.role != ROLE_SYSTEM_LINK)
            EXPECT_FALSE(focusable) << Gbk(v.name);
    }
    auto named = [&](HWND hwnd) {
        for (const AccessibleView& v : views)
            if (v.hwnd == hwnd) return v.name;
        return std::wstring(L"(none)");
    };
    EXPECT_EQ(named(run_.ControlAt(200, 100)), L"安装目录");
    EXPECT_EQ(named(run_.ControlAt(448, 100)), L"浏览");
    EXPECT_EQ(named(run_.ControlAt(38, 158)), L"我同意软件的许可协议");
    for (const wchar_t* name : {L"创建桌面快捷方式", L"安装", L"完成", L"更多信息"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << Gbk(name);
}

// What a screen reader is told while the installation moves on: the status label's
// name changes, seen by a hook in this process, as a reader's would be.
std::vector<HWND>* nameChanges = nullptr;
void CALLBACK RecordNameChange(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (nameChanges && event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF)
        nameChanges->push_back(hwnd);
}

TEST_F(FlowTest, TheStatusLabelTellsAScreenReaderOfEveryChange) {
    ASSERT_TRUE(Start());
    HWND status = nullptr;
    for (const AccessibleView& v : AccessibleControls(run_.Window()))
        if (v.name == L"正在安装...0%") status = v.hwnd;
    ASSERT_NE(status, nullptr);
    std::vector<HWND> changes;
    nameChanges = &changes;
    // Wine delivers out-of-process events only to a hook of every process.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr,
                                         RecordNameChange, 0, 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    ClickInstall();
    auto seen = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return std::count(changes.begin(), changes.end(), status) >= 6;
    };
    EXPECT_TRUE(WaitFor(seen, 30000))
        << std::count(changes.begin(), changes.end(), status) << " changes seen";
    UnhookWinEvent(hook);
    nameChanges = nullptr;
    ASSERT_TRUE(WaitFinishPage());
}

// The installer runs with administrator rights from a folder that others may write;
// what they left there, or do meanwhile, must not run, be installed or be written.
class PlantedTest : public FlowTest {
   protected:
    // Makes Wine take DLLs of these names from beside these programs first, as
    // Windows does for a DLL that is not a known one, for as long as it lives: Wine's
    // per-program overrides (it reads no WINEDLLOVERRIDES from the environment that
    // a Windows program hands to another).
    class PreferPlanted {
       public:
        PreferPlanted(const std::vector<std::string>& programs, const std::vector<std::string>& dlls)
            : programs_(programs) {
            for (const std::string& p : programs_) {
                HKEY key = nullptr;
                if (RegCreateKeyA(HKEY_CURRENT_USER, (KeyOf(p) + "\\DllOverrides").c_str(), &key) != 0)
                    continue;
                for (const std::string& d : dlls)
                    RegSetValueExA(key, d.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"),
                                   15);
                RegCloseKey(key);
            }
        }
        ~PreferPlanted() {
            for (const std::string& p : programs_) RegDeleteTreeA(HKEY_CURRENT_USER, KeyOf(p).c_str());
        }

       private:
        static std::string KeyOf(const std::string& program) {
            return "Software\\Wine\\AppDefaults\\" + program;
        }
        std::vector<std::string> programs_;
    };
    void InstallAndFinish() {
        ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
        installButton_ = run_.ControlAt(400, 160);
        ClickInstall();
        ASSERT_TRUE(WaitFinishPage());
        ExpectInstalledBytes();
        ClickFinish();
        EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    }
    // The six files are the payload's, byte for byte.
    void ExpectInstalledBytes() {
        ExpectInstalled(kTarget);
        for (const EntryOnDisk& e : kEntries)
            EXPECT_TRUE(ReadFileBytes(std::string(kTarget) + "\\" + e.name) ==
                        ReadFileBytes(BuildFolder() + "\\payload\\files\\" + e.name))
                << e.name;
    }
};

TEST_F(PlantedTest, DllsBesideTheInstallerAreNeverLoaded) {
    // Under Wine only comctl32 and uxtheme are looked for on this road (Wine has
    // SetDefaultDllDirectories); the others are looked for by Windows without it.
    const std::vector<std::string> names = {"comctl32", "uxtheme", "dwmapi", "propsys", "cryptbase"};
    for (const std::string& n : names)
        ASSERT_TRUE(CopyInto(BuildFolder() + "\\markers\\" + n + ".dll", folder_));
    PreferPlanted prefer({"setup.exe", "comctl_importer.exe"}, names);
    // The planting works: a program that imports comctl32 takes the planted copy.
    ASSERT_TRUE(CopyInto(BuildFolder() + "\\comctl_importer.exe", folder_));
    {
        Process importer;
        ASSERT_TRUE(importer.Start(folder_ + "\\comctl_importer.exe", folder_));
        EXPECT_EQ(importer.WaitExit(), 0u);
    }
    ASSERT_TRUE(FileExists(folder_ + "\\comctl32.dll.loaded"))
        << "the planted DLL was not taken: the test shows nothing";
    for (const std::string& n : names) DeleteFileA((folder_ + "\\" + n + ".dll.loaded").c_str());

    // The installer's whole road, the shell's folder dialog included.
    ASSERT_TRUE(run_.Start(kStandInSetup, folder_));
    installButton_ = run_.ControlAt(400, 160);
    HWND dialog = ClickBrowse();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(ClickDialogButton(dialog, IDCANCEL));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
    SetFolderText(kTarget);
    ClickInstall();
    ASSERT_TRUE(WaitFinishPage());
    ExpectInstalledBytes();
    ClickFinish();
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    for (const std::string& n : names) EXPECT_FALSE(FileExists(folder_ + "\\" + n + ".dll.loaded")) << n;
}

TEST_F(PlantedTest, TheStagedArchiveCannotBeSwappedWhileTheInstallerRuns) {
    std::string staging = folder_ + "\\temp.dat";
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    Process watcher;
    ASSERT_TRUE(watcher.Start(BuildFolder() + "\\staging_watcher.exe", folder_, {},
                              quoted(staging) + " " + quoted(BuildFolder() + "\\payload\\swap.zip") + " " +
                                  quoted(folder_ + "\\stop") + " " + quoted(folder_ + "\\watcher.log")));
    ASSERT_TRUE(Start());
    ClickInstall();
    bool finished = WaitFinishPage();
    WriteFileBytes(folder_ + "\\stop", "");
    EXPECT_EQ(watcher.WaitExit(), 0u);
    ASSERT_TRUE(finished);
    long tries = -1, won = -1;
    ASSERT_EQ(sscanf(ReadFileBytes(folder_ + "\\watcher.log").c_str(), "tries %ld won %ld", &tries, &won), 2);
    EXPECT_GT(tries, 0);
    EXPECT_EQ(won, 0) << "of " << tries << " tries";
    ExpectInstalledBytes();
    EXPECT_TRUE(ReadFileBytes(staging) == ReadFileBytes(BuildFolder() + "\\payload\\payload.zip"));
    ClickFinish();
    EXPECT_EQ(run_.Proc().WaitExit(), 0u);
    EXPECT_FALSE(FileExists(staging));
}

TEST_F(PlantedTest, HardLinksAtTheStagingFileAndTheShortcutAreNotWrittenThrough) {
    std::string elsewhere = ScratchFolder("flow_planted_elsewhere");
    std::string stagingVictim = elsewhere + "\\staging-victim.dat",
                shortcutVictim = elsewhere + "\\link-victim.dat";
    WriteFileBytes(stagingVictim, "not the installer's");
    WriteFileBytes(shortcutVictim, "not the installer's either");
    ASSERT_TRUE(CreateHardLinkA((folder_ + "\\temp.dat").c_str(), stagingVictim.c_str(), nullptr));
    ASSERT_TRUE(CreateHardLinkA(ShortcutPath().c_str(), shortcutVictim.c_str(), nullptr));
    InstallAndFinish();
    EXPECT_TRUE(ReadFileBytes(stagingVictim) == "not the installer's") << "written through temp.dat";
    EXPECT_TRUE(ReadFileBytes(shortcutVictim) == "not the installer's either")
        << "written through the shortcut";
    EXPECT_FALSE(FileExists(folder_ + "\\temp.dat"));
    LinkView link;
    ASSERT_TRUE(ReadShortcut(ShortcutPath(), link));
    EXPECT_EQ(link.path, std::string(kTarget) + "\\OrvikBrowser.exe");
}

TEST_F(PlantedTest, ADanglingLinkAsTheStagingFileCreatesNothingWhereItPoints) {
    // Wine follows a Unix symbolic link in every call and cannot make a Windows one:
    // the link is made on the Unix side.
    std::string elsewhere = ScratchFolder("flow_planted_dangling");
    std::string pointed = elsewhere + "\\planted.dat";
    std::string from = UnixPath(folder_ + "\\temp.dat"), to = UnixPath(pointed);
    ASSERT_FALSE(from.empty() || to.empty());
    // (A link left by an earlier run, which Wine cannot remove, goes first.)
    ASSERT_TRUE(RunUnix("rm -f '" + from + "'; ln -s '" + to + "' '" + from + "'"));
    ASSERT_TRUE(Start());
    ClickInstall();
    // The installation goes on from a new temp.dat, or the box says that the staging
    // file cannot be made; either way nothing is made where the link points.
    bool finished = WaitFinishPage(5000);
    if (!finished)
        EXPECT_EQ(DismissErrorBox(),
                  FailureText("无法写入临时文件 ", folder_ + "\\temp.dat", ERROR_FILE_EXISTS, kCopySetup));
    EXPECT_FALSE(FileExists(pointed));
    EXPECT_FALSE(FileExists(std::string(kTarget) + "\\OrvikBrowser.exe") && !finished);
}

// What an ordinary user's program can do to the elevated installer's writes, each
// case as a person would meet it: the target, a folder the extraction makes, the
// staging file or a shortcut's name planted beforehand as a link to something of
// the user's (a Unix link under Wine, standing in for a junction or symbolic link),
// or swapped for one the moment it appears by a watcher on the Unix side (which no
// Windows sharing mode stops); or the single-instance name held by another program.
// In every case nothing outside the target is written, every linked file stays as it
// was, and a refusal is told in the box with the path.
class LinkTest : public PlantedTest {
   protected:
    void SetUp() override {
        ClearLinks();
        PlantedTest::SetUp();
        ResetVictims();
    }
    // The user's files that the links lead to, as they were.
    void ResetVictims() {
        victims_ = ScratchFolder("flow_link_victims");
        WriteFileBytes(victims_ + "\\OrvikBrowser.exe", "the user's own program");
        WriteFileBytes(victims_ + "\\staging.dat", "the user's staging victim");
        WriteFileBytes(victims_ + "\\user.lnk", "the user's shortcut victim");
        WriteFileBytes(victims_ + "\\common.lnk", "the all-users shortcut victim");
        before_ = Snapshot(victims_);
    }
    void TearDown() override {
        StopWatcher();
        if (mutex_) CloseHandle(mutex_);
        ClearLinks();
        PlantedTest::TearDown();
    }
    static std::string UserDesktopShortcut() {
        char path[MAX_PATH] = {};
        SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
        return std::string(path) + "\\Orvik浏览器.lnk";
    }
    // Removes on the Unix side the links the cases plant, and the folders a watcher
    // moved aside, so that no clean-up of Windows' follows them into the victims.
    void ClearLinks() {
        std::string command;
        for (const std::string& p : {std::string(kTarget), ShortcutPath(), UserDesktopShortcut(),
                                     folder_.empty() ? std::string() : folder_ + "\\temp.dat"}) {
            if (p.empty()) continue;
            std::string unix = UnixPath(p);
            command += "[ -L '" + unix + "' ] && rm -f '" + unix + "'; ";
        }
        // Links a watcher put below the installed folders, then what it moved aside
        // and the folders beside the target.
        std::string programFiles = UnixPath("C:\\Program Files");
        command += "find '" + programFiles + "' -maxdepth 3 -path '*Orvik*' -type l -delete; rm -rf '" +
                   programFiles + "'/OrvikBro*.aside '" + programFiles + "'/OrvikBro*/*.aside '" +
                   programFiles + "'/OrvikBro.n* '" + programFiles + "'/OrvikBro.o*";
        ASSERT_TRUE(RunUnix(command));
    }
    bool Link(const std::string& at, const std::string& to) {
        return RunUnix("rm -rf '" + UnixPath(at) + "' && ln -s '" + UnixPath(to) + "' '" + UnixPath(at) +
                       "'");
    }
    // From now until StopWatcher, the folder `below` the target ("" for the target
    // itself, "/part15"), or the same below the folder the installer extracts into
    // beside the target, is moved aside and a link to the victims put in its place
    // the moment it appears (once).
    void WatchAndSwap(const std::string& below) {
        // (Wine maps a path to its Unix name only while at most its last level is missing.)
        std::string programFiles = UnixPath("C:\\Program Files"), to = UnixPath(victims_),
                    v = UnixPath(victims_);
        std::string loop = "( while [ ! -e '" + v + "/stop' ]; do ";
        for (const char* folder : {"/OrvikBrowser", "/OrvikBro.new"}) {
            std::string from = programFiles + folder + below;
            loop += "if [ -d '" + from + "' ] && [ ! -L '" + from + "' ]; then mv '" + from + "' '" + from +
                    ".aside'; ln -s '" + to + "' '" + from + "'; : > '" + v + "/swapped'; break; fi; ";
        }
        ASSERT_TRUE(RunUnix(loop + "done ) >/dev/null 2>&1 & :"));
        watching_ = true;
    }
    bool Swapped() {
        return WaitFor([&] { return FileExists(victims_ + "\\swapped"); }, 10000);
    }
    void StopWatcher() {
        if (!watching_) return;
        watching_ = false;
        RunUnix(": > '" + UnixPath(victims_) + "/stop'; sleep 0.2; rm -f '" + UnixPath(victims_) +
                "/swapped' '" + UnixPath(victims_) + "/stop'");
    }
    // Every file below `folder`, with its bytes; links as the names they are.
    static std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
        std::vector<std::pair<std::string, std::string>> files;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return files;
        do {
            std::string name = data.cFileName;
            if (name == "." || name == ".." || name == "stop" || name == "swapped") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                files.emplace_back(name + "\\", "");
            else
                files.emplace_back(name, ReadFileBytes(folder + "\\" + name));
        } while (FindNextFileA(find, &data));
        FindClose(find);
        std::sort(files.begin(), files.end());
        return files;
    }
    struct Outcome {
        bool started = false, finished = false;
        std::string box;  // the failure box's text, when one came
        DWORD exitCode = STILL_ACTIVE;
    };
    // One installation by a person: start, optionally type a folder, install, then
    // finish on the finish page or OK on the box and close the window.
    Outcome InstallOnce(const char* exe, const char* folderText = nullptr) {
        Outcome o;
        InstallerRun run;
        if (!(o.started = run.Start(exe, folder_))) return o;
        HWND install = run.ControlAt(400, 160);
        if (folderText) {
            run.ClickClient(200, 100);
            PressKey(VK_END);
            PressKeys({VK_SHIFT, VK_HOME});
            PressKey(VK_DELETE);
            TypeText(folderText);
        }
        run.ClickClient(400, 160);
        MessageBoxView box;
        EXPECT_TRUE(WaitFor(
            [&] {
                HWND at = run.ControlAt(400, 160);
                o.finished = at && at != install && GetParent(at) == GetParent(install);
                if (!o.finished) box = WaitMessageBox(run.Proc().Id(), 0);
                return o.finished || box.hwnd != nullptr;
            },
            60000))
            << "neither the finish page nor a box came";
        if (box.hwnd) {
            o.box = box.text;
            ClickDialogButton(box.hwnd, IDOK);
            EXPECT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));
            WaitInputTaken(run.Proc());
            run.ClickCloseBox();
        } else if (o.finished) {
            run.ClickFinish();
        }
        o.exitCode = run.Proc().WaitExit(30000);
        return o;
    }
    void ExpectVictimsWhole(const std::string& round) {
        auto now = Snapshot(victims_);
        std::string listing;
        for (const auto& [name, bytes] : now)
            listing += "\n  " + name + " (" + std::to_string(bytes.size()) + " bytes)";
        EXPECT_TRUE(now == before_) << round
                                    << ": something of the user's changed or was added; now:" << listing;
    }

    std::string victims_;
    std::vector<std::pair<std::string, std::string>> before_;
    bool watching_ = false;
    HANDLE mutex_ = nullptr;
};

// The target planted beforehand as a link to a folder of the user's.
TEST_F(LinkTest, ATargetPlantedAsALinkIsRefusedAndNothingIsWrittenWhereItLeads) {
    CreateDirectoryA("C:\\Program Files", nullptr);
    ASSERT_TRUE(Link(kTarget, victims_));
    Outcome o = InstallOnce(kStandInSetup);
    ASSERT_TRUE(o.started);
    EXPECT_FALSE(o.finished) << "the finish page came";
    // (The box goes on to say that an earlier installation, if any, was not changed.)
    EXPECT_EQ(o.box.rfind(FailureText("无法写入 ", kTarget, ERROR_CANT_ACCESS_FILE), 0), 0u) << o.box;
    ExpectVictimsWhole("planted");
}

// The folder the installer extracts into, and a folder of the 3,031-entry payload,
// swapped for a link the moment it appears: the extraction stops at the first
// level or file that no longer lies where it was made (the box names it, told of
// the target), or wrote everything before the swap.
TEST_F(LinkTest, AFolderSwappedForALinkWhileTheInstallerWorksGetsNoFileOutside) {
    struct Case {
        const char* exe;
        const char* swapped;  // below the target
    } cases[] = {
        {kStandInSetup, ""}, {kStandInSetup, ""}, {kStandInSetup, ""}, {"setup_many.exe", "/part15"}};
    int round = 0;
    for (const Case& c : cases) {
        std::string name = std::string(kTarget) + c.swapped + " round " + std::to_string(++round);
        WatchAndSwap(c.swapped);
        Outcome o = InstallOnce(c.exe);
        ASSERT_TRUE(o.started) << name;
        EXPECT_TRUE(Swapped()) << name
                               << ": the watcher never saw the folder, the round shows nothing (finished "
                               << o.finished << ", box " << o.box << ")";
        StopWatcher();
        printf("%s: %s\n", name.c_str(), o.finished ? "finished" : ("box: " + o.box).c_str());
        if (!o.finished)
            EXPECT_EQ(o.box.rfind("安装失败：无法写入 " + std::string(kTarget), 0), 0u)
                << name << ": " << o.box;
        ExpectVictimsWhole(name);
        ClearLinks();
        RemoveTree(kTarget);
        ResetVictims();
    }
}

// temp.dat beside the installer and the shortcut's name on both desktops planted as
// links to files of the user's: the staging file is refused with its path; the
// shortcut is not written through either link.
TEST_F(LinkTest, StagingFileAndShortcutNamesPlantedAsLinksLeaveTheLinkedFilesWhole) {
    ASSERT_TRUE(Link(folder_ + "\\temp.dat", victims_ + "\\staging.dat"));
    Outcome o = InstallOnce(kStandInSetup);
    ASSERT_TRUE(o.started);
    EXPECT_FALSE(o.finished);
    EXPECT_EQ(o.box,
              FailureText("无法写入临时文件 ", folder_ + "\\temp.dat", ERROR_CANT_ACCESS_FILE, kCopySetup));
    EXPECT_FALSE(FileExists(std::string(kTarget) + "\\OrvikBrowser.exe"));
    ExpectVictimsWhole("temp.dat");
    ClearLinks();
    ResetVictims();

    ASSERT_TRUE(Link(UserDesktopShortcut(), victims_ + "\\user.lnk"));
    ASSERT_TRUE(Link(ShortcutPath(), victims_ + "\\common.lnk"));
    o = InstallOnce(kStandInSetup);
    ASSERT_TRUE(o.finished) << o.box;
    EXPECT_EQ(o.exitCode, 0u);
    for (const EntryOnDisk& e : kEntries)
        EXPECT_TRUE(ReadFileBytes(std::string(kTarget) + "\\" + e.name) ==
                    ReadFileBytes(BuildFolder() + "\\payload\\files\\" + e.name))
            << e.name;
    ExpectVictimsWhole("shortcuts");
}

// A program that holds the single-instance name first: the installer's window comes
// up all the same and installs.
TEST_F(LinkTest, ANameHeldByAnotherProgramDoesNotStopTheInstaller) {
    mutex_ = CreateMutexW(nullptr, FALSE, L"Global\\OrvikBrowserSetup");
    ASSERT_NE(mutex_, nullptr);
    Outcome o = InstallOnce(kStandInSetup);
    EXPECT_TRUE(o.started) << "no window came";
    EXPECT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0u);
}

// A target that is not absolute would be relative to whatever the current folder
// is: it is refused with an example of a full one, and nothing is made.
TEST_F(LinkTest, ARelativeTargetIsRefusedAndNothingIsMade) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    for (const char* typed : {"rel", " ", "C:rel"}) {
        Outcome o = InstallOnce(kStandInSetup, typed);
        ASSERT_TRUE(o.started);
        EXPECT_EQ(o.box, "请输入完整的安装目录，例如 C:\\Program Files\\OrvikBrowser") << "'" << typed << "'";
        EXPECT_FALSE(FileExists(folder_ + "\\" + typed + "\\OrvikBrowser.exe")) << typed;
        EXPECT_FALSE(FileExists(std::string(system) + "\\" + typed + "\\OrvikBrowser.exe")) << typed;
        EXPECT_FALSE(FileExists(folder_ + "\\temp.dat")) << "staged for '" << typed << "'";
    }
}

}  // namespace
