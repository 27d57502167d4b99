// The installer on a Windows whose ANSI code page is not 936: a build whose manifest
// has no activeCodePage (what Windows 7 to 10 see) under LC_ALL=C.UTF-8 (code page
// 1252), beside the normal build under zh_CN. Texts are read as UTF-16.
#include "base/Handle.h"
#include "tests/e2e/Viewer.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace e2e;

namespace {

// The driver's own texts are GBK, as the installer's are.
std::wstring WideFromPath(const std::string& gbk) {
    // A length of -1 converts up to and including the terminating null, so n counts it: "目标" is 4
    // bytes in GBK and gives n = 3, and the last resize leaves 2. A failed conversion gives n = 0,
    // and the test for n > 0 keeps n - 1 from becoming a huge size.
    int n = MultiByteToWideChar(936, 0, gbk.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(936, 0, gbk.c_str(), -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return wide;
}
std::string PathFromWide(const std::wstring& wide) {
    // A character that code page 936 lacks is replaced without notice, as the last argument is
    // null. Only paths that GBK can spell may go through here; the test whose folder holds an ö
    // keeps that folder wide throughout.
    int n = WideCharToMultiByte(936, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string gbk(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, wide.c_str(), -1, gbk.data(), n, nullptr, nullptr);
    gbk.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return gbk;
}

// Copied into the two English systems below while the file's objects are initialised in order of
// definition, so it has to stay above them.
const std::vector<std::string> kEnglishWindows = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8"};

// One Windows to imitate: which builds to start and with which environment entries. The name
// labels failures, and two tests also make a folder or a shortcut file of it, so it must be valid
// in a file name. A null `damaged` leaves the system out of the runtime error test.
struct System {
    const char* name;
    const char* setup;
    const char* viewer;
    std::vector<std::string> env;
    const char* damaged;  // a build of the same manifest whose form data is damaged
};
const System kChinese{"chinese", kStandInSetup, "form_viewer.exe", {}, "setup_damaged.exe"};
// What Windows 7 to 10 see: the manifest's code page is not honoured.
const System kEnglish{"english", "setup_nocp.exe", "form_viewer_nocp.exe", kEnglishWindows, nullptr};
// What Windows 11 sees on a non-Chinese system: the manifest's code page is honoured.
const System kEnglishManifest{"english, code page from the manifest", kStandInSetup, "form_viewer.exe",
                              kEnglishWindows, "setup_damaged.exe"};
// The Chinese system must stay first: the pixel test takes the first shot as its reference and
// names the others by their index here.
const System* const kSystems[] = {&kChinese, &kEnglish, &kEnglishManifest};

// The client area as it is on screen, read in one piece.
std::vector<uint32_t> GrabClient(HWND hwnd) {
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    RECT r;
    GetClientRect(hwnd, &r);
    POINT origin = ClientToScreenPoint(hwnd, 0, 0);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    // The negative height puts the top row first. At 32 bits a pixel the rows have no padding, so
    // the whole image is right * bottom consecutive values.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, r.right, r.bottom, screen, origin.x, origin.y, SRCCOPY);
    // The bitmap owns `bits`, so the pixels are copied out before it is deleted.
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + r.right * r.bottom);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The text of a message box, from its control 0xFFFF. A text over 511 characters is cut, and a box
// without that control gives an empty string.
std::wstring BoxTextW(HWND box) {
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    return text;
}

// The texts of a dialog's children, as UTF-16.
BOOL CALLBACK CollectText(HWND child, LPARAM out) {
    // TRUE keeps the enumeration going. It reaches nested children too, and ends before
    // EnumChildWindows returns, so the caller's local vector outlives every use of the pointer.
    reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(WindowTextW(child));
    return TRUE;
}
std::vector<std::wstring> ChildTextsW(HWND dialog) {
    std::vector<std::wstring> texts;
    EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Each test works in a scratch folder named after itself, such as codepage_TitleReadsInChinese, so
// what one test leaves there does not meet another.
class CodePageTest : public ::testing::Test {
   protected:
    void SetUp() override {
        folder_ = ScratchFolder(std::string("codepage_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string folder_;
};

// For each page, every system's viewer gets the same arguments, label text and progress position
// included, so a difference between the shots comes from the system and not from the content.
TEST_F(CodePageTest, EveryPageIsPixelForPixelTheChineseSystemsWindow) {
    for (const char* page : {"page=0", "page=1", "page=2"}) {
        std::vector<std::vector<uint32_t>> shots;
        for (const System* system : kSystems) {
            Viewer v;
            ASSERT_TRUE(v.Start(folder_, {page, "fill=1", "text=TransLabel5:正在安装...50%", "pos=50"},
                                system->env, system->viewer))
                << system->name << " " << page;
            shots.push_back(GrabClient(v.Window()));
            // The grab reads the screen, so a viewer still open could lie over the next one.
            v.Proc().Kill();
        }
        // Empty shots would all compare equal, so the reference must hold pixels. Comparing whole
        // vectors also catches a client area of another size.
        EXPECT_FALSE(shots[0].empty());
        for (size_t i = 1; i < shots.size(); ++i)
            EXPECT_TRUE(shots[0] == shots[i]) << page << " differs on " << kSystems[i]->name;
    }
}

TEST_F(CodePageTest, TitleReadsInChinese) {
    for (const System* system : kSystems) {
        InstallerRun run;
        ASSERT_TRUE(run.Start(system->setup, folder_, system->env)) << system->name;
        EXPECT_EQ(WindowTextW(run.Window()), L"Orvik Browser 安装 - Vorendalix Software Setup")
            << system->name;
        // The run is closed and its exit awaited before the next system starts in the same folder.
        ASSERT_TRUE(run.ClickCloseBox());
        EXPECT_EQ(run.Proc().WaitExit(), 0u);
    }
}

TEST_F(CodePageTest, RuntimeErrorBoxReadsInChinese) {
    for (const System* system : kSystems) {
        // Skips the build without the manifest's code page, which has no damaged counterpart.
        if (!system->damaged) continue;
        Process process;
        // Each round copies over the same setup.exe, which Windows refuses while that program
        // runs; the WaitExit that ends the round makes way for the next copy.
        ASSERT_TRUE(CopyInto(BuildFolder() + "\\" + system->damaged, folder_, "setup.exe"));
        ASSERT_TRUE(process.Start(folder_ + "\\setup.exe", folder_, system->env)) << system->name;
        MessageBoxView box = WaitMessageBox(process.Id());
        ASSERT_NE(box.hwnd, nullptr) << system->name;
        EXPECT_EQ(WindowTextW(box.hwnd), L"错误") << system->name;
        EXPECT_EQ(BoxTextW(box.hwnd), L"运行时出错!\r\n\r\n错误信息：载入窗口模板数据段出错!\r\n")
            << system->name;
        ASSERT_TRUE(ClickDialogButton(box.hwnd, IDOK));
        // The exit code is unsigned here: this is -1.
        EXPECT_EQ(process.WaitExit(), 0xFFFFFFFFu) << system->name;
    }
}

TEST_F(CodePageTest, BoxesAndTheFolderPromptReadInChinese) {
    for (const System* system : {&kChinese, &kEnglish}) {
        // A folder for each system: the round ends with temp.dat as a folder, which would block
        // the next system's staging if they shared one.
        std::string folder = folder_ + "\\" + system->name;
        CreateDirectoryA(folder.c_str(), nullptr);
        InstallerRun run;
        ASSERT_TRUE(run.Start(system->setup, folder, system->env)) << system->name;
        HWND edit = run.ControlAt(200, 100);

        // The folder chooser's prompt.
        run.ClickClient(448, 100);
        HWND dialog = WaitDialog(run.Proc().Id());
        ASSERT_NE(dialog, nullptr) << system->name;
        std::vector<std::wstring> texts = ChildTextsW(dialog);
        // The prompt is one of several child texts, so it is looked for among them all.
        EXPECT_NE(std::find(texts.begin(), texts.end(), L"请选择要安装到的目录:"), texts.end())
            << system->name;
        ClickDialogButton(dialog, IDCANCEL);
        // The main window is disabled while the dialog is up, and a click sent before it is
        // enabled again would be lost.
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(run.Window()); }));

        // The warning for an empty folder.
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        run.ClickClient(400, 160);
        MessageBoxView box = WaitMessageBox(run.Proc().Id());
        ASSERT_NE(box.hwnd, nullptr) << system->name;
        EXPECT_EQ(WindowTextW(box.hwnd), L"安装错误");
        EXPECT_EQ(BoxTextW(box.hwnd), L"请选择安装目录!");
        ClickDialogButton(box.hwnd, IDOK);
        // The next WaitMessageBox looks in the same process, so this box must be gone or it could
        // be found again.
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));

        // The failure of the extraction: a target that is a file.
        std::string file = folder + "\\目标";
        WriteFileBytes(file, "a file");
        // The system carries the string of WM_SETTEXT over to the other process, so a pointer into
        // this one will do.
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>((WideFromPath(file)).c_str()));
        run.ClickClient(400, 160);
        box = WaitMessageBox(run.Proc().Id(), 30000);
        ASSERT_NE(box.hwnd, nullptr) << system->name;
        EXPECT_EQ(WindowTextW(box.hwnd), L"安装错误");
        // The message names the full path first and then only its last part, the name of the file
        // in the way.
        EXPECT_EQ(BoxTextW(box.hwnd), L"安装失败：无法写入 " + WideFromPath(file) +
                                          L"\r\n文件夹应在的位置上有一个名为“目标”的文件。"
                                          L"\r\n请移走或重命名这个文件，或选择另一个安装目录。");
        ClickDialogButton(box.hwnd, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));

        // The staging file that cannot be written: temp.dat is a folder with a file in it.
        DeleteFileA((folder + "\\temp.dat").c_str());
        CreateDirectoryA((folder + "\\temp.dat").c_str(), nullptr);
        // With a file inside, the folder cannot be removed by a plain RemoveDirectory, so it stays
        // in the way of the staging file.
        WriteFileBytes(folder + "\\temp.dat\\kept", "kept");
        run.ClickClient(400, 160);
        box = WaitMessageBox(run.Proc().Id(), 30000);
        ASSERT_NE(box.hwnd, nullptr) << system->name;
        EXPECT_EQ(BoxTextW(box.hwnd),
                  L"安装失败：无法写入临时文件 " + WideFromPath(folder + "\\temp.dat") +
                      L"\r\n安装程序所在的文件夹里已有一个同名的文件夹。"
                      L"\r\n请移走这个文件夹后重试，或把 setup.exe 复制到另一个文件夹后再运行。");
        ClickDialogButton(box.hwnd, IDOK);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));
        // Closing by the close box ends with code 0 even after the failed attempts.
        ASSERT_TRUE(run.ClickCloseBox());
        EXPECT_EQ(run.Proc().WaitExit(), 0u);
    }
}

// The desktop as a real folder on disk, not the shell's virtual one.
std::wstring DesktopW() {
    wchar_t path[MAX_PATH] = {};
    // The installing user's: under Wine no folder's access list is administrators' only.
    SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

TEST_F(CodePageTest, AProgramFolderThatGbkCannotNameInstallsAndLeavesNoStagingFile) {
    // A user's Downloads folder on an English Windows (code page 1252, the manifest's
    // code page not honoured): ö is no character of GBK.
    const std::wstring folder = L"C:\\users\\Bj\u00f6rn\\Downloads";
    // CreateDirectoryW makes one level at a time, so the parent comes first. A folder left by an
    // earlier run makes the call fail harmlessly.
    CreateDirectoryW(L"C:\\users\\Bj\u00f6rn", nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring staging = folder + L"\\temp.dat";
    // A temp.dat left from before would satisfy the "staged elsewhere" check below without this
    // run having written it.
    DeleteFileW(staging.c_str());
    const std::string target = "C:\\Program Files\\OrvikBrowser";
    RemoveTree(target);
    InstallerRun run;
    ASSERT_TRUE(run.Start(kEnglish.setup, folder, kEnglish.env));
    // The finish button appears at the same point as the install button, so the handle is kept to
    // tell them apart. The wait ends when another control with the same parent is there.
    HWND install = run.ControlAt(400, 160);
    run.ClickClient(400, 160);
    bool finished = WaitFor(
        [&] {
            HWND at = run.ControlAt(400, 160);
            return at && at != install && GetParent(at) == GetParent(install);
        },
        30000);
    // FAIL leaves the test at once, so a short look for a box first puts the reason into the
    // message.
    if (!finished) {
        MessageBoxView box = WaitMessageBox(run.Proc().Id(), 500);
        FAIL() << "no finish page; "
               << (box.hwnd ? "a box says \"" + box.text + "\"" : std::string("no box"));
    }
    for (const char* entry :
         {"ovnet.dll", "ovgfx.dll", "ovdom.dll", "OrvikBrowser.exe", "ovcore.dll", "ovcodec.dll"})
        EXPECT_TRUE(FileExists(target + "\\" + entry)) << entry;
    // Checked while the finish page is still up: the staging file must exist until then and be
    // gone once the process has exited.
    EXPECT_NE(GetFileAttributesW(staging.c_str()), INVALID_FILE_ATTRIBUTES) << "staged elsewhere";
    EXPECT_TRUE(run.ClickFinish());
    EXPECT_EQ(run.Proc().WaitExit(), 0u);
    EXPECT_EQ(GetFileAttributesW(staging.c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveTree(target);
    DeleteFileW((DesktopW() + L"\\Orvik浏览器.lnk").c_str());
    DeleteFileW((folder + L"\\setup.exe").c_str());
}

TEST_F(CodePageTest, ChineseProgramFolderAndTargetFolder) {
    // CoCreateInstance, further down, needs COM initialised on this thread.
    CoInitialize(nullptr);
    const wchar_t kProgramFolder[] = L"D:\\软件\\安装程序";
    const wchar_t kTargetW[] = L"C:\\Program Files\\Orvik浏览器";
    const char* kEntries[] = {"ovnet.dll",        "ovgfx.dll",  "ovdom.dll",
                              "OrvikBrowser.exe", "ovcore.dll", "ovcodec.dll"};
    for (const System* system : {&kChinese, &kEnglish}) {
        CreateDirectoryW(L"D:\\软件", nullptr);
        // Both systems use the same folders and shortcut name, so each round clears them first;
        // otherwise the first system's files would pass the second one's checks.
        RemoveTree(PathFromWide(kProgramFolder));
        CreateDirectoryW(kProgramFolder, nullptr);
        RemoveTree(PathFromWide(kTargetW));
        std::wstring lnk = DesktopW() + L"\\Orvik浏览器.lnk";
        DeleteFileW(lnk.c_str());

        InstallerRun run;
        ASSERT_TRUE(run.Start(system->setup, PathFromWide(kProgramFolder), system->env)) << system->name;
        SendMessageW(run.ControlAt(200, 100), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kTargetW));
        HWND install = run.ControlAt(400, 160);
        run.ClickClient(400, 160);
        bool finished = WaitFor(
            [&] {
                HWND at = run.ControlAt(400, 160);  // the finish button, beside the install button
                return at && at != install && GetParent(at) == GetParent(install);
            },
            30000);
        if (!finished) {
            // What a person would see instead: a box, or the welcome page still.
            MessageBoxView box = WaitMessageBox(run.Proc().Id(), 500);
            FAIL() << system->name << ": no finish page; "
                   << (box.hwnd                   ? "a box says \"" + box.text + "\""
                       : IsWindowVisible(install) ? std::string("the install button still shows")
                                                  : std::string("neither a box nor the install button"));
        }
        // The staged copy must equal the payload byte for byte, and is read before the finish
        // click, after which the installer removes it.
        std::string staged = ReadFileBytes(PathFromWide(std::wstring(kProgramFolder) + L"\\temp.dat"));
        EXPECT_TRUE(staged == ReadFileBytes(BuildFolder() + "\\payload\\payload.zip")) << system->name;
        for (const char* entry : kEntries)
            EXPECT_TRUE(FileExists(PathFromWide(std::wstring(kTargetW) + L"\\" + WideFromPath(entry))))
                << system->name << " " << entry;
        EXPECT_TRUE(run.ClickFinish()) << system->name;
        EXPECT_EQ(run.Proc().WaitExit(), 0u);

        // The shortcut's name as the file system has it, then its fields as the
        // shell link object reads them.
        WIN32_FIND_DATAW found;
        // The wildcard also finds a shortcut whose Chinese part was garbled, so the comparison
        // below can show the wrong name instead of only reporting a missing file.
        HANDLE find = FindFirstFileW((DesktopW() + L"\\Orvik*").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << system->name;
        FindClose(find);
        EXPECT_EQ(std::wstring(found.cFileName), L"Orvik浏览器.lnk") << system->name;
        ComPtr<IShellLinkW> link;
        ASSERT_TRUE(SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))));
        // The second interface belongs to the same shell link object, so what Load reads is what
        // `link` returns.
        ComPtr<IPersistFile> persist;
        ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(persist.put()))));
        EXPECT_TRUE(SUCCEEDED(persist->Load(lnk.c_str(), STGM_READ)));
        wchar_t text[MAX_PATH] = {};
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        EXPECT_EQ(std::wstring(text), std::wstring(kTargetW) + L"\\OrvikBrowser.exe") << system->name;
        // Cleared so that a failed GetDescription leaves an empty text and not the path read
        // above.
        text[0] = 0;
        link->GetDescription(text, MAX_PATH);
        EXPECT_EQ(std::wstring(text), L"Orvik Browser 轻巧安全不卡机浏览器") << system->name;
        // Kept for lnkinfo (tests/independent-readers.sh).
        CreateDirectoryW(L"C:\\orvik-tests", nullptr);
        CreateDirectoryW(L"C:\\orvik-tests\\codepage", nullptr);
        // FALSE lets the copy replace one from an earlier run. It has to come before the shortcut
        // is deleted.
        CopyFileW(lnk.c_str(),
                  (L"C:\\orvik-tests\\codepage\\" + WideFromPath(system->name) + L".lnk").c_str(), FALSE);
        RemoveTree(PathFromWide(kTargetW));
        DeleteFileW(lnk.c_str());
    }
}

}  // namespace
