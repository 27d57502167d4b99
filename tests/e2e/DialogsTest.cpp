// The message box, the folder chooser and the web page opener, shown by the form
// viewer over StartupWindow and answered with the real pointer.
#include "base/Handle.h"
#include "tests/e2e/Viewer.h"

#include <commctrl.h>
#include <tlhelp32.h>
#include <shlobj.h>

#include <algorithm>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// The control with the keyboard focus in another process's dialog.
HWND GetFocusOf(HWND dialog) {
    GUITHREADINFO info{sizeof info};
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    return info.hwndFocus;
}

class DialogsTest : public ::testing::Test {
   protected:
    void SetUp() override {
        MoveTo(1000, 740);
        folder_ = ScratchFolder(std::string("dialogs_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // A box of the viewer other than StartupWindow.
    MessageBoxView WaitBox() { return WaitMessageBox(viewer_.Proc().Id()); }
    bool WaitLogged(size_t lines) {
        return WaitFor([&] { return viewer_.Events().size() >= lines; });
    }
    std::string folder_;
    Viewer viewer_;
};

TEST_F(DialogsTest, StopBoxIsTaskModalAndReturnsZeroForOk) {
    ASSERT_TRUE(viewer_.Start(folder_, {"msgbox=16:安装错误"}));
    MessageBoxView box = WaitBox();
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_EQ(box.title, "安装错误");
    EXPECT_EQ(box.text, "text");
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(GetWindow(box.hwnd, GW_OWNER), nullptr);
    EXPECT_FALSE(IsWindowEnabled(viewer_.Window()));
    POINT install = viewer_.At(400, 160);
    ClickAt(install.x, install.y);  // the installer window takes no clicks meanwhile
    EXPECT_TRUE(viewer_.Events().empty());
    SetForegroundWindow(box.hwnd);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == box.hwnd; }));
    ASSERT_TRUE(ClickDialogButton(box.hwnd, IDOK));
    ASSERT_TRUE(WaitLogged(1));
    EXPECT_EQ(viewer_.Events(), std::vector<std::string>{"msgbox 0"});
    EXPECT_TRUE(IsWindowEnabled(viewer_.Window()));
}

TEST_F(DialogsTest, CaptionDefaultsOnlyWhenTheTitleIsOmitted) {
    ASSERT_TRUE(viewer_.Start(folder_, {"msgbox=0:-", "msgbox=0:"}));
    MessageBoxView first = WaitBox();
    ASSERT_NE(first.hwnd, nullptr);
    EXPECT_EQ(first.title, "信息：");
    ClickDialogButton(first.hwnd, IDOK);
    ASSERT_NE(WaitDialog(viewer_.Proc().Id(), first.hwnd), nullptr);
    MessageBoxView second = WaitBox();
    EXPECT_EQ(second.title, "");
    ClickDialogButton(second.hwnd, IDOK);
    ASSERT_TRUE(WaitLogged(2));
}

TEST_F(DialogsTest, SystemModalStaysSystemModal) {
    ASSERT_TRUE(viewer_.Start(folder_, {"msgbox=0x1000:s"}));
    MessageBoxView box = WaitBox();
    ASSERT_NE(box.hwnd, nullptr);
    EXPECT_TRUE(GetWindowLongA(box.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowEnabled(viewer_.Window()));  // not made task-modal
    ClickDialogButton(box.hwnd, IDOK);
    ASSERT_TRUE(WaitLogged(1));
}

TEST_F(DialogsTest, EveryButtonMapsToItsNumber) {
    // The button is reached from the default (first) one with Tab and pressed
    // with Space, as a person at the keyboard would.
    struct Row {
        const char* style;
        int press;  // the button's control id
        int tabs;   // its place among the box's buttons
        const char* logged;
    };
    const Row rows[] = {{"1", IDOK, 0, "msgbox 0"},
                        {"1", IDCANCEL, 1, "msgbox 1"},
                        {"2", IDABORT, 0, "msgbox 2"},
                        {"2", IDRETRY, 1, "msgbox 3"},
                        {"2", IDIGNORE, 2, "msgbox 4"},
                        {"4", IDYES, 0, "msgbox 5"},
                        {"4", IDNO, 1, "msgbox 6"},
                        {"3", IDCANCEL, 2, "msgbox 1"},
                        {"5", IDRETRY, 0, "msgbox 3"},
                        // MB_CANCELTRYCONTINUE: Try Again and Continue have no number of their own.
                        {"6", IDTRYAGAIN, 1, "msgbox 0"},
                        {"6", IDCONTINUE, 2, "msgbox 0"}};
    std::vector<std::string> args, expected;
    for (const Row& r : rows) {
        args.push_back(std::string("msgbox=") + r.style + ":t");
        expected.push_back(r.logged);
    }
    ASSERT_TRUE(viewer_.Start(folder_, args));
    HWND previous = nullptr;
    for (const Row& r : rows) {
        HWND box = WaitDialog(viewer_.Proc().Id(), previous);
        ASSERT_NE(box, nullptr) << r.style;
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(box) && GetDlgItem(box, r.press) != nullptr; }))
            << r.style << " " << r.press;
        SetForegroundWindow(box);
        for (int i = 0; i < r.tabs; ++i) PressKey(VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocusOf(box)), r.press) << r.style;
        PressKey(VK_SPACE);
        previous = box;
    }
    ASSERT_TRUE(WaitLogged(expected.size()));
    EXPECT_EQ(viewer_.Events(), expected);
}

// The folder dialog of the viewer, with its instruction text.
HWND WaitFolderDialog(Process& p) {
    HWND dialog = nullptr;
    WaitFor([&] {
        for (HWND h : TopLevelWindows(p.Id(), "#32770"))
            for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (WindowText(c) == "请选择要安装到的目录:") dialog = h;
        return dialog != nullptr;
    });
    return dialog;
}

TEST_F(DialogsTest, FolderDialogCancelGivesEmptyTextAndRestoresTheWindow) {
    ASSERT_TRUE(viewer_.Start(folder_, {"folder"}));
    HWND dialog = WaitFolderDialog(viewer_.Proc());
    ASSERT_NE(dialog, nullptr);
    // The classic dialog: a folder tree and no new-style controls. (Wine's classic
    // dialog leaves out the edit field that BIF_EDITBOX asks for; Windows shows it.)
    EXPECT_NE(FindWindowExA(dialog, nullptr, "SysTreeView32", nullptr), nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), viewer_.Window());
    EXPECT_FALSE(IsWindowEnabled(viewer_.Window()));
    POINT install = viewer_.At(400, 160);
    ClickAt(install.x, install.y);
    SetForegroundWindow(dialog);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dialog; }));
    ASSERT_TRUE(ClickDialogButton(dialog, IDCANCEL));
    ASSERT_TRUE(WaitLogged(2));
    EXPECT_EQ(viewer_.Events(), (std::vector<std::string>{"folder ", "after enabled=1 active=1"}));
}

// The viewer's folder dialog and its tree, once both are there.
struct FolderDialog {
    HWND dialog = nullptr;
    HWND tree = nullptr;
};
FolderDialog OpenFolderDialog(Viewer& viewer, const std::string& folder) {
    FolderDialog d;
    if (!viewer.Start(folder, {"folder"})) return d;
    d.dialog = WaitFolderDialog(viewer.Proc());
    if (d.dialog) d.tree = FindWindowExA(d.dialog, nullptr, "SysTreeView32", nullptr);
    return d;
}

TEST_F(DialogsTest, FolderDialogGivesThePickedFolderPath) {
    auto [dialog, tree] = OpenFolderDialog(viewer_, folder_);
    ASSERT_NE(tree, nullptr);
    // Nothing is selected at first; the top of the tree is the desktop.
    EXPECT_EQ(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
    RECT r;
    GetWindowRect(tree, &r);
    ClickAt(r.left + 30, r.top + 10);
    PressKey(VK_HOME);
    ASSERT_TRUE(ClickDialogButton(dialog, IDOK));
    ASSERT_TRUE(WaitLogged(2));
    char desktop[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop);
    EXPECT_EQ(viewer_.Events()[0], std::string("folder ") + desktop);
    EXPECT_EQ(viewer_.Events()[1], "after enabled=1 active=1");
}

TEST_F(DialogsTest, FolderDialogGivesADriveRootWithItsBackslash) {
    auto [dialog, tree] = OpenFolderDialog(viewer_, folder_);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(ClickTreeItem(tree, {"", "我的电脑", "(C:)"}));
    ASSERT_TRUE(ClickDialogButton(dialog, IDOK));
    ASSERT_TRUE(WaitLogged(2));
    EXPECT_EQ(viewer_.Events()[0], "folder C:\\");
}

class WebPageTest : public DialogsTest {
   protected:
    void SetUp() override {
        DialogsTest::SetUp();
        CopyInto(BuildFolder() + "\\url_recorder.exe", folder_);
        // The shell's handler of web addresses is our recorder for the test's time.
        RegCreateKeyA(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", &key_);
        char old[1024] = {};
        LONG size = sizeof old;
        hadOld_ = RegQueryValueA(key_, nullptr, old, &size) == ERROR_SUCCESS;
        old_ = old;
        std::string command = "\"" + folder_ + "\\url_recorder.exe\" \"%1\"";
        RegSetValueA(key_, nullptr, REG_SZ, command.c_str(), static_cast<DWORD>(command.size()));
    }
    void TearDown() override {
        if (hadOld_) RegSetValueA(key_, nullptr, REG_SZ, old_.c_str(), static_cast<DWORD>(old_.size()));
        RegCloseKey(key_);
    }
    static std::vector<std::string> Lines(const std::string& file) {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileBytes(file));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static bool RecorderRuns() {
        UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32 entry{sizeof entry};
        for (BOOL more = Process32First(snapshot.get(), &entry); more;
             more = Process32Next(snapshot.get(), &entry))
            if (_stricmp(entry.szExeFile, "url_recorder.exe") == 0) {
                // A process that has ended stays listed while a handle to it is open.
                UniqueKernelHandle process(
                    OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID));
                DWORD code = 0;
                if (process && GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE) return true;
            }
        return false;
    }
    // The addresses recorded once `count` have come and no recorder runs any more (a
    // request made twice would have started its second recorder by then).
    std::vector<std::string> Urls(size_t count) {
        WaitFor([&] { return Lines(folder_ + "\\urls.log").size() >= count; });
        WaitFor([] { return !RecorderRuns(); });
        return Lines(folder_ + "\\urls.log");
    }
    // The programs that started each recorder.
    std::vector<std::string> Parents() { return Lines(folder_ + "\\parents.log"); }
    HKEY key_ = nullptr;
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(WebPageTest, AddressesReachTheShellOneRequestACall) {
    ASSERT_TRUE(viewer_.Start(folder_, {"web=http://example.org/a", "web", "web=http://example.org/a"}));
    ASSERT_TRUE(WaitLogged(3));
    std::vector<std::string> urls = Urls(3);
    ASSERT_EQ(urls.size(), 3u);
    // Each call starts a recorder of its own, and a busy machine may let a later one
    // write first, so the lines are compared in sorted order.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls[0], "http://example.org/a");
    EXPECT_EQ(urls[1], "http://example.org/a");
    EXPECT_NE(urls[2].find("www.vorendalix.com"), std::string::npos) << urls[2];  // the default, a bare host
}

// The installer runs with administrator rights: the page is opened by the desktop's
// own process, so the browser starts as the user, not as a child of the installer.
TEST_F(WebPageTest, TheDesktopShellOpensThePage) {
    ASSERT_TRUE(viewer_.Start(folder_, {"web=http://example.org/desktop"}));
    ASSERT_TRUE(WaitLogged(1));
    EXPECT_EQ(Urls(1), std::vector<std::string>{"http://example.org/desktop"});
    EXPECT_EQ(Parents(), std::vector<std::string>{"explorer.exe"});
}

// Without a desktop shell nothing opens: started from here, the browser would run
// with the installer's rights. The page asked for next, through the shell, is the
// only one that comes.
TEST_F(WebPageTest, WithoutADesktopShellNothingOpens) {
    ASSERT_TRUE(
        viewer_.Start(folder_, {"web-nocom=http://example.org/fallback", "web=http://example.org/after"}));
    ASSERT_TRUE(WaitLogged(2));
    EXPECT_EQ(Urls(1), std::vector<std::string>{"http://example.org/after"});
    EXPECT_EQ(Parents(), std::vector<std::string>{"explorer.exe"});
}

TEST_F(WebPageTest, PageOpensWithAnInternetExplorerWindowPresent) {
    HWND ie = CreateWindowA("STATIC", "Microsoft Internet Explorer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(ie, nullptr);
    ASSERT_TRUE(viewer_.Start(folder_, {"web=http://example.org/ie"}));
    ASSERT_TRUE(WaitLogged(1));
    std::vector<std::string> urls = Urls(1);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "http://example.org/ie");
    DestroyWindow(ie);
}

TEST_F(WebPageTest, HomePageLinkOpensTheHomePageAndStaysOnTheWelcomePage) {
    InstallerRun run;
    ASSERT_TRUE(run.Start(kStandInSetup, folder_));
    HWND install = run.ControlAt(400, 160);
    run.ClickClient(200, 160);
    std::vector<std::string> urls = Urls(1);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "http://www.vorendalix.com/orvik/");
    EXPECT_EQ(run.ControlAt(400, 160), install);
    Sleep(GetDoubleClickTime() + 50);  // past the double-click time: a new press, not a double click
    run.ClickClient(200, 160);
    EXPECT_EQ(Urls(2).size(), 2u);
    EXPECT_EQ(Parents(), (std::vector<std::string>{"explorer.exe", "explorer.exe"}));
    ASSERT_TRUE(run.ClickCloseBox());
    EXPECT_EQ(run.Proc().WaitExit(), 0u);
}

TEST_F(WebPageTest, TabToTheLinkAndSpaceOpensThePageOnce) {
    InstallerRun run;
    ASSERT_TRUE(run.Start(kStandInSetup, folder_));
    HWND link = run.ControlAt(200, 160);
    ASSERT_TRUE(XInput("key --delay 30 Tab Tab"));
    ASSERT_TRUE(WaitFor([&] {
        GUITHREADINFO info{sizeof info};
        GetGUIThreadInfo(GetWindowThreadProcessId(run.Window(), nullptr), &info);
        return info.hwndFocus == link;
    }));
    ASSERT_TRUE(XInput("key space"));
    std::vector<std::string> urls = Urls(1);
    EXPECT_EQ(urls, std::vector<std::string>{"http://www.vorendalix.com/orvik/"});
    EXPECT_EQ(Parents(), std::vector<std::string>{"explorer.exe"});
    ASSERT_TRUE(run.ClickCloseBox());
    EXPECT_EQ(run.Proc().WaitExit(), 0u);
}

}  // namespace
