// Installing over an earlier installation, as a person does: version A installed (or
// left by an older installer, without a list), the user's own files added inside it,
// then version B's installer run over it. Each case asserts the whole target tree,
// byte for byte, and the box the user saw.
#include "base/Handle.h"
#include "tests/e2e/Installer.h"
#include "update/Record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>

using namespace e2e;

namespace {

constexpr const char* kParent = "C:\\Program Files";
constexpr const char* kTarget = "C:\\Program Files\\OrvikBrowser";
// The folders beside the target that the installer makes (named so that their paths
// are no longer than the target's).
constexpr const char* kNewBeside = "C:\\Program Files\\OrvikBro.new";
constexpr const char* kOldBeside = "C:\\Program Files\\OrvikBro.old";
constexpr const char* kMarker = "orvik-setup.marker";
constexpr const char* kList = "installed.lst";
constexpr const char* kEarlierKept = "\r\n原有的安装没有改动。";

// A folder's whole tree: each file's bytes by its path below the folder, and each
// folder as "<folder>".
using Tree = std::map<std::string, std::string>;
constexpr const char* kFolder = "<folder>";

void ReadTree(const std::string& root, const std::string& relative, Tree& out) {
    WIN32_FIND_DATAA data;
    std::string folder = relative.empty() ? root : root + "\\" + relative;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        std::string path = relative.empty() ? name : relative + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path] = kFolder;
            ReadTree(root, path, out);
        } else {
            out[path] = ReadFileBytes(root + "\\" + path);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

Tree TreeOf(const std::string& root) {
    Tree tree;
    ReadTree(root, "", tree);
    return tree;
}

std::string VersionFolder(char version) {
    return BuildFolder() + "\\versions\\" + version;
}

// What the installer of a version leaves: its files and the list of them.
Tree Installed(char version) {
    Tree tree = TreeOf(VersionFolder(version));
    std::string list;
    for (const auto& [path, bytes] : tree) list += path + (bytes == kFolder ? "\\\r\n" : "\r\n");
    tree[kList] = list;
    return tree;
}

// The user's own files: one in a folder that both versions keep, one in a folder
// that version B drops, one at the top.
const Tree kUsersFiles = {{"data\\user.txt", "the user's, in a kept folder"},
                          {"plugins", kFolder},
                          {"plugins\\user.txt", "the user's, in a dropped folder"},
                          {"notes.txt", "the user's, at the top"}};

Tree With(Tree tree, const Tree& more) {
    for (const auto& [path, bytes] : more) tree[path] = bytes;
    return tree;
}

void PlantTree(const std::string& root, const Tree& tree) {
    CreateDirectoryA(root.c_str(), nullptr);
    for (const auto& [path, bytes] : tree)
        if (bytes == kFolder) CreateDirectoryA((root + "\\" + path).c_str(), nullptr);
    for (const auto& [path, bytes] : tree)
        if (bytes != kFolder) WriteFileBytes(root + "\\" + path, bytes);
}

// The installer's folders beside the target, as the parent lists them.
std::vector<std::string> Beside() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((std::string(kParent) + "\\OrvikBro.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The note a marker starts with; the installer's own goes on with its record's value.
std::string Marker(const char* role) {
    return std::string("Orvik Browser Setup\r\n") + role + "\r\nOrvikBrowser\r\n";
}

// What the installer records of a folder it made (New) or set aside (SetAside)
// beside the target, for leftovers seeded by hand: its marker with a new value, and
// the record of it under HKLM naming its volume, file ID and that value, and the
// hash of its list where it holds one.
void SeedRecord(const std::string& folder, FolderRole role) {
    HeldFolder held, parent;
    ASSERT_EQ(OpenFolderLevel(testfiles::Wide(kParent), nullptr, parent), ERROR_SUCCESS);
    ASSERT_EQ(OpenFolderLevel(testfiles::Wide(folder), nullptr, held), ERROR_SUCCESS) << folder;
    DeleteFileA((folder + "\\" + kMarker).c_str());
    FolderRecord record;
    record.role = role;
    record.token = NewRecordToken();
    ASSERT_EQ(WriteMarker(held, role, L"OrvikBrowser", record.token), ERROR_SUCCESS);
    EntryIdentity identity;
    ASSERT_TRUE(IdentityOf(held.Handle(), identity));
    record.volume = identity.volume;
    record.id = identity.id;
    std::string list = FileExists(folder + "\\" + kList) ? ReadFileBytes(folder + "\\" + kList) : "";
    if (!list.empty()) {
        ListHasher hasher;
        hasher.Add(list.data(), list.size());
        record.hasList = hasher.Finish(record.listHash);
    }
    record.target = JoinPath(parent.FinalPath(), L"OrvikBrowser");
    ASSERT_EQ(WriteRecord(held.FinalPath(), record), ERROR_SUCCESS);
}

// A tree that differs says where.
std::string Difference(const Tree& actual, const Tree& expected) {
    std::string out;
    for (const auto& [path, bytes] : expected) {
        auto it = actual.find(path);
        if (it == actual.end())
            out += "missing " + path + "\n";
        else if (it->second != bytes)
            out += "differs " + path + "\n";
    }
    for (const auto& [path, bytes] : actual)
        if (!expected.count(path)) out += "extra " + path + "\n";
    return out;
}

class UpdateTest : public ::testing::Test {
   protected:
    void SetUp() override {
        MoveTo(1000, 740);
        folder_ = ScratchFolder(std::string("update_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        CleanUp();
        CreateDirectoryA(kParent, nullptr);
    }
    void TearDown() override { CleanUp(); }
    static void CleanUp() {
        // Links of a test's (which no Windows call removes under Wine) first.
        RunUnix("find '" + UnixPath(kParent) + "' -maxdepth 3 -type l -name linked -delete");
        RemoveTree(kTarget);
        for (const std::string& name : Beside()) RemoveTree(std::string(kParent) + "\\" + name);
        // The installer's records of folders and installations, for a fresh start.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvik Browser Setup");
    }

    // Starts an installer and clicks install with `target` in the folder box.
    bool StartInstall(InstallerRun& run, const char* exe, const std::string& target = kTarget) {
        if (!run.Start(exe, folder_)) return false;
        if (target != kTarget) {
            std::wstring wide(target.size() + 1, L'\0');
            wide.resize(MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, wide.data(), wide.size()) - 1);
            SendMessageW(run.ControlAt(200, 100), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        }
        run.ClickClient(400, 160);
        return true;
    }
    // Installs and finishes; false when the finish page did not come or the process
    // did not end with 0.
    bool InstallAndFinish(const char* exe, const std::string& target = kTarget) {
        InstallerRun run;
        if (!StartInstall(run, exe, target) || !run.ClickFinish()) return false;
        return run.Proc().WaitExit(30000) == 0;
    }
    // Version A as its installer leaves it, with the user's files added.
    void InstallEarlierWithUsersFiles(const std::string& target = kTarget) {
        ASSERT_TRUE(InstallAndFinish("setup_version_a.exe", target));
        ASSERT_EQ(Difference(TreeOf(target), Installed('a')), "");
        PlantTree(target, kUsersFiles);
    }
    // The box of a failed installation (or one with `title`), dismissed with OK; its text.
    static std::string DismissBox(InstallerRun& run, const char* title = "安装错误") {
        MessageBoxView box = WaitMessageBox(run.Proc().Id(), 30000);
        if (!box.hwnd) return "(no box)";
        EXPECT_EQ(box.title, title);
        ClickDialogButton(box.hwnd, IDOK);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));
        return box.text;
    }
    // Closes the installer from its welcome page; it ends with 0.
    static void Close(InstallerRun& run) {
        PostMessageW(run.Window(), WM_CLOSE, 0, 0);
        EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
    }

    std::string folder_;
};

const Tree kUpdated = With(Installed('b'), kUsersFiles);
const Tree kEarlier = With(Installed('a'), kUsersFiles);

TEST_F(UpdateTest, CleanUpdateGivesTheNewVersionAndTheUsersFiles) {
    InstallEarlierWithUsersFiles();
    ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// An installation that an earlier installer left has no list: everything the new
// version lacks might be the user's, and is kept.
TEST_F(UpdateTest, OverAnInstallationWithoutAListNothingIsLost) {
    PlantTree(kTarget, With(TreeOf(VersionFolder('a')), kUsersFiles));
    ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
    Tree kept = TreeOf(VersionFolder('a'));
    EXPECT_EQ(Difference(TreeOf(kTarget), With(kUpdated, {{"dropped.txt", kept["dropped.txt"]},
                                                          {"plugins\\old.dat", kept["plugins\\old.dat"]}})),
              "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

TEST_F(UpdateTest, ADamagedEntryHalfWayLeavesTheEarlierVersion) {
    InstallEarlierWithUsersFiles();
    InstallerRun run;
    ASSERT_TRUE(StartInstall(run, "setup_version_b_damaged.exe"));
    EXPECT_EQ(DismissBox(run), DamagedText("ovcodec.dll") + kEarlierKept);
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
    Close(run);
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

TEST_F(UpdateTest, TheBrowserRunningFromTheTargetIsToldAndARetryUpdates) {
    InstallEarlierWithUsersFiles();
    Process browser;
    ASSERT_TRUE(browser.Start(std::string(kTarget) + "\\OrvikBrowser.exe", kTarget));
    HWND window = browser.WaitWindow("OrvikBrowser");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(WaitChildText(window, "Static"), "All 5 libraries loaded");
    // Out of the way of the installer's window and its box, as a user would put it.
    ShowWindowAsync(window, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(window) != FALSE; }));

    InstallerRun run;
    ASSERT_TRUE(StartInstall(run, "setup_version_b.exe"));
    // The program and the five libraries it loaded; Wine's Restart Manager names
    // nobody, so no program is named (on Windows: a line "使用它们的程序：Orvik Browser").
    std::string held = "安装失败：以下文件正在被其他程序使用：\r\n";
    for (const char* name : {"OrvikBrowser.exe", "ovcodec.dll", "ovcore.dll", "ovdom.dll", "ovgfx.dll"})
        held += std::string(kTarget) + "\\" + name + "\r\n";
    EXPECT_EQ(DismissBox(run), held + "……\r\n请关闭这些程序后重试。" + kEarlierKept);
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_NE(browser.WaitExit(), STILL_ACTIVE);
    run.ClickClient(400, 160);
    ASSERT_TRUE(run.ClickFinish());
    EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// Targets that cannot be installed as typed are told at the click, before anything
// is written: a part ending in a space (a folder "x " would be made, which Explorer
// cannot open), and the installer started from inside the target (its folder and
// temp.dat are held, so the earlier folder could not be swapped).
TEST_F(UpdateTest, ATargetThatCannotBeInstalledIsToldAtTheClick) {
    InstallEarlierWithUsersFiles();
    {
        InstallerRun run;
        ASSERT_TRUE(StartInstall(run, "setup_version_b.exe", std::string(kTarget) + "\\x \\y"));
        EXPECT_EQ(DismissBox(run), "安装失败：无法创建文件夹 " + std::string(kTarget) +
                                       "\\x \r\n文件夹名以空格或句点结尾，Windows 无法打开这样的文件夹。\r\n"
                                       "请去掉名称末尾的空格或句点后重试。");
        Close(run);
    }
    std::string inside = std::string(kTarget) + "\\data";
    {
        InstallerRun run;
        ASSERT_TRUE(run.Start("setup_version_b.exe", inside));
        run.ClickClient(400, 160);
        EXPECT_EQ(DismissBox(run), "安装失败：无法安装到 " + std::string(kTarget) +
                                       "\r\n安装程序位于这个文件夹中（" + inside +
                                       "）。\r\n请把 setup.exe 移到这个文件夹以外后再运行。" + kEarlierKept);
        EXPECT_FALSE(FileExists(inside + "\\temp.dat")) << "staged before the refusal";
        Close(run);
    }
    DeleteFileA((inside + "\\setup.exe").c_str());
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// The swap's seam, beside the installer (tests/e2e/SwapSeam.cpp): its lines, or no
// file for none.
void WriteSeam(const std::string& folder, const std::string& lines) {
    std::string path = folder + "\\swap-seam.txt";
    if (lines.empty())
        DeleteFileA(path.c_str());
    else
        WriteFileBytes(path, lines);
}

// A shown window of the installer's whose text is `text`.
struct TextSearch {
    const std::string* text;
    HWND found;
};
BOOL CALLBACK MatchText(HWND child, LPARAM context) {
    auto* search = reinterpret_cast<TextSearch*>(context);
    if (WindowText(child) != *search->text || !IsWindowVisible(child)) return TRUE;
    search->found = child;
    return FALSE;
}
HWND ChildWithText(HWND window, const std::string& text) {
    TextSearch search{&text, nullptr};
    EnumChildWindows(window, MatchText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What a restart would remove or move: the prefix's pending operations.
std::string PendingAtRestart() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return {};
    char data[65536] = {};
    DWORD size = sizeof data - 2;
    LONG read = RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) return {};
    std::string text(data, size);
    std::replace(text.begin(), text.end(), '\0', '|');
    return text;
}

const std::string kWaitingText = "正在等待其他程序释放原有安装中的文件...";
const std::string kSwapInUse = "新版本已准备好，但以下文件正在被其他程序使用，无法替换原有的安装：\r\n" +
                               std::string(kTarget) + "\r\n请关闭这些程序后点“重试”；点“取消”放弃这次安装。" +
                               kEarlierKept;

// Windows refuses to set the earlier folder aside while a file inside is open
// (the seam refuses here for 5 s): the status line says what the swap waits for,
// and once the folder is let go the installation finishes with exactly B.
TEST_F(UpdateTest, ASwapRefusedForAWhileWaitsSayingSoAndGivesTheNewVersion) {
    InstallEarlierWithUsersFiles();
    WriteSeam(folder_, "swap 5000\r\n");
    InstallerRun run;
    ASSERT_TRUE(StartInstall(run, "setup_version_b_seam.exe"));
    EXPECT_TRUE(WaitFor([&] { return ChildWithText(run.Window(), kWaitingText) != nullptr; }, 30000))
        << "the status line never told the wait";
    ASSERT_TRUE(run.ClickFinish(40000));
    EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// Refused for good: after the wait (3 s in place of 30 here) the in-use box offers
// 重试 and 取消. A retry while it is still refused asks again; 取消 leaves the
// earlier version byte for byte and nothing beside; a retry once the refusal has
// ended gives B.
TEST_F(UpdateTest, ASwapRefusedForGoodAsksToRetryOrCancel) {
    InstallEarlierWithUsersFiles();
    for (bool cancel : {true, false}) {
        WriteSeam(folder_, "swap\r\nwait 3000\r\n");
        InstallerRun run;
        ASSERT_TRUE(StartInstall(run, "setup_version_b_seam.exe"));
        MessageBoxView box = WaitMessageBox(run.Proc().Id(), 30000);
        ASSERT_NE(box.hwnd, nullptr);
        EXPECT_EQ(box.text, kSwapInUse);
        EXPECT_EQ(WindowText(GetDlgItem(box.hwnd, IDRETRY)).substr(0, 4), "重试");
        EXPECT_EQ(WindowText(GetDlgItem(box.hwnd, IDCANCEL)).substr(0, 4), "取消");
        EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "") << "while the box shows";
        // Tried again while still refused: the box again, after another wait.
        ClickDialogButton(box.hwnd, IDRETRY);
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));
        box = WaitMessageBox(run.Proc().Id(), 30000);
        ASSERT_NE(box.hwnd, nullptr) << "no box after a refused retry";
        EXPECT_EQ(box.text, kSwapInUse);
        if (cancel) {
            ClickDialogButton(box.hwnd, IDCANCEL);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(box.hwnd); }));
            Close(run);
            EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
            EXPECT_EQ(Beside(), std::vector<std::string>{});
            continue;
        }
        WriteSeam(folder_, "");
        ClickDialogButton(box.hwnd, IDRETRY);
        ASSERT_TRUE(run.ClickFinish(40000));
        EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
        EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
        EXPECT_EQ(Beside(), std::vector<std::string>{});
    }
}

// Whatever would refuse the swap is told before anything is written, the earlier
// version as it was: a file of the user's that another program holds open without
// delete sharing (real under Wine: sharing binds Win32 callers), a program the
// Restart Manager names (the seam), a trial rename of the folder refused (the seam).
// No restart operation ever names the user's file, and once it is let go B installs
// with it.
TEST_F(UpdateTest, WhatWouldRefuseTheSwapIsToldBeforeAnythingIsWritten) {
    InstallEarlierWithUsersFiles();
    const std::string notes = std::string(kTarget) + "\\notes.txt";
    {
        UniqueFile held(CreateFileA(notes.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        InstallerRun run;
        ASSERT_TRUE(StartInstall(run, "setup_version_b.exe"));
        EXPECT_EQ(DismissBox(run), "安装失败：以下文件正在被其他程序使用：\r\n" + notes +
                                       "\r\n请关闭这些程序后重试。" + kEarlierKept);
        EXPECT_EQ(Beside(), std::vector<std::string>{}) << "written before the box";
        Close(run);
    }
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
    EXPECT_EQ(PendingAtRestart().find("notes.txt"), std::string::npos) << PendingAtRestart();
    const struct {
        const char* seam;
        const char* programs;
    } seams[] = {{"holder Orvik Browser\r\n", "使用它们的程序：Orvik Browser\r\n"}, {"trial\r\n", ""}};
    for (const auto& seam : seams) {
        WriteSeam(folder_, seam.seam);
        InstallerRun run;
        ASSERT_TRUE(StartInstall(run, "setup_version_b_seam.exe"));
        EXPECT_EQ(DismissBox(run), "安装失败：以下文件正在被其他程序使用：\r\n" + std::string(kTarget) +
                                       "\r\n" + seam.programs + "请关闭这些程序后重试。" + kEarlierKept)
            << seam.seam;
        EXPECT_EQ(Beside(), std::vector<std::string>{}) << seam.seam;
        Close(run);
        EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "") << seam.seam;
    }
    WriteSeam(folder_, "");
    ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
}

// A file of the user's that another program opens once the checks have passed and
// holds without delete sharing (here while the swap waits, the seam refusing it for
// 3 s) cannot be moved: a copy comes over with its bytes, and the file itself stays
// in the set-aside folder, which the box names. Nothing is scheduled for a restart.
TEST_F(UpdateTest, AUsersFileHeldAtTheSwapIsCopiedAndKept) {
    InstallEarlierWithUsersFiles();
    WriteSeam(folder_, "swap 3000\r\n");
    InstallerRun run;
    ASSERT_TRUE(StartInstall(run, "setup_version_b_seam.exe"));
    ASSERT_TRUE(WaitFor([&] { return ChildWithText(run.Window(), kWaitingText) != nullptr; }, 30000));
    const std::string notes = std::string(kTarget) + "\\notes.txt";
    UniqueFile held(
        CreateFileA(notes.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    MessageBoxView box = WaitMessageBox(run.Proc().Id(), 30000);
    ASSERT_NE(box.hwnd, nullptr) << "no box names the folder kept";
    EXPECT_NE(box.text.find(kOldBeside), std::string::npos) << box.text;
    ClickDialogButton(box.hwnd, IDOK);
    ASSERT_TRUE(run.ClickFinish(40000));
    EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    EXPECT_EQ(ReadFileBytes(std::string(kOldBeside) + "\\notes.txt"), kUsersFiles.at("notes.txt"));
    EXPECT_EQ(PendingAtRestart().find("notes.txt"), std::string::npos) << PendingAtRestart();
    held.reset();
    WriteSeam(folder_, "");
    RemoveTree(kOldBeside);
}

// Two installers at once, the second as if of another session (the seam build finds
// no running installer's window): the first waits at its swap (the seam refuses it
// for 8 s) with its new folder whole, while the second starts and its recovery looks
// at what lies beside the target. The second leaves the first's folder and its
// record alone; the first finishes with exactly its version.
TEST_F(UpdateTest, ASecondInstallerLeavesALiveInstallersFolderAlone) {
    InstallEarlierWithUsersFiles();
    WriteSeam(folder_, "swap 8000\r\n");
    InstallerRun first;
    ASSERT_TRUE(StartInstall(first, "setup_version_b_seam.exe"));
    ASSERT_TRUE(WaitFor([&] { return ChildWithText(first.Window(), kWaitingText) != nullptr; }, 30000));
    // Looked at by name only: the first holds the folder, which Wine then lists to
    // nobody else.
    auto whole = [] {
        for (const auto& [path, bytes] : Installed('b'))
            if (!FileExists(std::string(kNewBeside) + "\\" + path)) return "missing " + path;
        return std::string();
    };
    ASSERT_EQ(whole(), "");
    FolderRecord before, after;
    const std::wstring recordName = L"\\\\?\\" + testfiles::Wide(kNewBeside);
    ASSERT_TRUE(ReadRecord(recordName, before));

    InstallerRun second;
    std::string secondFolder = folder_ + "\\second";
    CreateDirectoryA(secondFolder.c_str(), nullptr);
    ASSERT_TRUE(second.Start("setup_version_b_seam.exe", secondFolder)) << "the second did not start";
    // Its recovery runs before its message loop takes input.
    ASSERT_TRUE(WaitInputTaken(second.Proc()));
    EXPECT_TRUE(ChildWithText(first.Window(), kWaitingText) != nullptr) << "the first no longer waits";
    EXPECT_EQ(whole(), "") << "the second touched the first's folder";
    EXPECT_TRUE(ReadRecord(recordName, after)) << "the second dropped the first's record";
    Close(second);

    ASSERT_TRUE(first.ClickFinish(40000));
    EXPECT_EQ(first.Proc().WaitExit(30000), 0u);
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// Stops the installer the moment it opens its first file in the folder beside the
// target, wherever the extraction is then and however fast the machine: a watcher on
// the Unix side (stop-at-first-entry.py, with fanotify, as root) holds that open
// until it has sent the installer's process SIGSTOP. False, with the reason, when
// no such watch can be set here.
class FirstEntryStop {
   public:
    // Watches for `exe` (the installer's path as it was started) from now on.
    bool Watch(const std::string& exe, const std::string& state, std::string& why) {
        state_ = state;
        CreateDirectoryA(state.c_str(), nullptr);
        std::string program = exe;
        std::replace(program.begin(), program.end(), '\\', '/');
        std::string unixState = UnixPath(state);
        if (!RunUnix("( python3 '" + UnixPath(BuildFolder() + "\\stop-at-first-entry.py") + "' '" +
                     UnixPath(kNewBeside) + "' '" + program + "' '" + UnixPath("C:\\") + "/..' '" +
                     unixState + "' " + kMarker + " ) >'" + unixState + "/log' 2>&1 & :") ||
            !WaitFor([&] { return FileExists(state + "\\ready"); }, 30000)) {
            why = "the watcher did not start: " + ReadFileBytes(state + "\\log");
            return false;
        }
        why = ReadFileBytes(state + "\\ready");
        return why == "ready\n";
    }
    // Once the installer is stopped: its Unix process id and the name of the file it
    // was opening; 0 when it was not stopped in time, with the reason in `name`.
    int WaitStopped(std::string& name) {
        WaitFor([&] { return FileExists(state_ + "\\stopped"); }, 60000);
        std::string text = ReadFileBytes(state_ + "\\stopped");
        char file[MAX_PATH] = {};
        int pid = 0;
        if (sscanf(text.c_str(), "%d %259[^\n]", &pid, file) != 2) {
            name = text.empty() ? "never stopped" : text;
            return 0;
        }
        name = file;
        return pid;
    }

    // The watch ends with the test, stopped or not.
    ~FirstEntryStop() {
        if (!state_.empty()) WriteFileBytes(state_ + "\\quit", "");
    }

   private:
    std::string state_;
};

TEST_F(UpdateTest, AnInstallerEndedPartWayLeavesTheEarlierVersionAndTheNextRunUpdates) {
    InstallEarlierWithUsersFiles();
    FirstEntryStop stop;
    std::string why;
    if (!stop.Watch(folder_ + "\\setup.exe", folder_ + "\\watch", why)) GTEST_SKIP() << why;
    InstallerRun run;
    ASSERT_TRUE(run.Start("setup_version_b.exe", folder_));
    // The install click, not waited on: the installer is stopped while it handles it.
    POINT install = run.At(400, 160);
    MoveTo(install.x, install.y);
    LeftDown();
    LeftUp();
    // Ended while it opens the first entry in the new folder: the rest of the version
    // is still to come.
    std::string first;
    int pid = stop.WaitStopped(first);
    ASSERT_NE(pid, 0) << first;
    // Wine counts it ended at once; its Unix process, stopped, is killed too, so that
    // nothing of it stays.
    run.Proc().Kill();
    ASSERT_TRUE(RunUnix("kill -KILL " + std::to_string(pid) + "; while grep -qv '^[^)]*) [ZX]' /proc/" +
                        std::to_string(pid) + "/stat 2>/dev/null; do sleep 0.01; done"));
    EXPECT_EQ(run.Proc().WaitExit(0), 99u);
    EXPECT_TRUE(FileExists(std::string(kNewBeside) + "\\" + first)) << first;
    EXPECT_FALSE(FileExists(std::string(kNewBeside) + "\\" + kList)) << "it ended too late to show anything";
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
    EXPECT_TRUE(FileExists(std::string(kNewBeside) + "\\" + kMarker)) << "the half-made folder is not marked";

    ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// What an earlier run left beside the target is undone or finished before anything
// else; a folder of the user's that only looks like one is left alone.
TEST_F(UpdateTest, LeftoversOfAnEarlierRunAreUndoneOrFinished) {
    struct Case {
        const char* label;
        std::function<void()> seed;
        Tree beside;  // what stays beside the target, below kParent
    };
    // Markers as the installer writes them, but no record: the user's folders.
    const Tree kUnmarked = {{"OrvikBro.new", kFolder},
                            {"OrvikBro.new\\mine.txt", "a folder of the user's"},
                            {"OrvikBro.new\\" + std::string(kMarker), Marker("new")},
                            {"OrvikBro.old", kFolder},
                            {"OrvikBro.old\\" + std::string(kMarker), Marker("old")}};
    const Case cases[] = {
        {"half-made new folder",
         [&] {
             InstallEarlierWithUsersFiles();
             PlantTree(kNewBeside, {{"ovcore.dll", "half"}, {"data", kFolder}});
             SeedRecord(kNewBeside, FolderRole::New);
         },
         {}},
        {"earlier folder set aside, no target",
         [&] {
             InstallEarlierWithUsersFiles();
             ASSERT_TRUE(MoveFileA(kTarget, kOldBeside));
             SeedRecord(kOldBeside, FolderRole::SetAside);
         },
         {}},
        {"earlier folder set aside beside the new version",
         [&] {
             const std::string seed = std::string(kParent) + "\\seed";
             RemoveTree(seed);
             InstallEarlierWithUsersFiles();
             ASSERT_TRUE(MoveFileA(kTarget, seed.c_str()));
             ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
             ASSERT_TRUE(MoveFileA(seed.c_str(), kOldBeside));
             SeedRecord(kOldBeside, FolderRole::SetAside);
         },
         {}},
        {"folders of the user's named like the installer's",
         [&] {
             InstallEarlierWithUsersFiles();
             for (const auto& [path, bytes] : kUnmarked)
                 if (bytes == kFolder)
                     CreateDirectoryA((std::string(kParent) + "\\" + path).c_str(), nullptr);
             for (const auto& [path, bytes] : kUnmarked)
                 if (bytes != kFolder) WriteFileBytes(std::string(kParent) + "\\" + path, bytes);
         },
         kUnmarked},
    };
    for (const Case& c : cases) {
        CleanUp();
        c.seed();
        ASSERT_FALSE(HasFatalFailure()) << c.label;
        ASSERT_TRUE(InstallAndFinish("setup_version_b.exe")) << c.label;
        EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "") << c.label;
        Tree beside;
        for (const std::string& name : Beside()) {
            beside[name] = kFolder;
            for (const auto& [path, bytes] : TreeOf(std::string(kParent) + "\\" + name))
                beside[name + "\\" + path] = bytes;
        }
        EXPECT_EQ(Difference(beside, c.beside), "") << c.label;
    }
}

// The recovery runs beside the window from its first paint on. A click on install
// while it still carries the user's files over from a folder set aside waits for it,
// the window answering meanwhile, and so does a close: either way every file of the
// user's ends in the installation and nothing is left beside it. The set-aside folder
// holds a thousand of the user's files, so that the recovery is still at work when the
// window is up.
TEST_F(UpdateTest, AClickOrACloseWhileTheRecoveryRunsWaitsForIt) {
    constexpr int kPhotos = 1000;
    Tree photos;
    for (int i = 0; i < kPhotos; ++i) photos["data\\photo" + std::to_string(i) + ".jpg"] = "the user's";
    const std::string setAsideData = std::string(kOldBeside) + "\\data";
    auto photosLeftAside = [&] {
        int left = 0;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((setAsideData + "\\photo*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return left;
        do ++left;
        while (FindNextFileA(find, &data));
        FindClose(find);
        return left;
    };
    for (bool install : {true, false}) {
        const char* label = install ? "install clicked" : "window closed";
        CleanUp();
        const std::string seed = std::string(kParent) + "\\seed";
        RemoveTree(seed);
        InstallEarlierWithUsersFiles();
        ASSERT_TRUE(MoveFileA(kTarget, seed.c_str()));
        ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
        PlantTree(seed, photos);
        ASSERT_TRUE(MoveFileA(seed.c_str(), kOldBeside));
        SeedRecord(kOldBeside, FolderRole::SetAside);
        ASSERT_FALSE(HasFatalFailure()) << label;

        InstallerRun run;
        ASSERT_TRUE(run.Start("setup_version_b.exe", folder_)) << label;
        int left = photosLeftAside();
        ASSERT_GT(left, 0) << label << ": the recovery had ended when the window was up";
        if (install) {
            run.ClickClient(400, 160);
            // Answered while the click waits for the recovery.
            while (photosLeftAside() > 0) {
                DWORD_PTR result = 0;
                ASSERT_TRUE(SendMessageTimeoutW(run.Window(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result))
                    << label << ": the window did not answer while the recovery ran";
            }
            ASSERT_TRUE(run.ClickFinish(60000)) << label;
        } else {
            PostMessageW(run.Window(), WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(run.Proc().WaitExit(60000), 0u) << label;
        EXPECT_EQ(Difference(TreeOf(kTarget), With(kUpdated, photos)), "") << label;
        EXPECT_EQ(Beside(), std::vector<std::string>{}) << label;
    }
}

// A file of the earlier version that a program opens once the checks have passed
// (here while the swap waits, the seam refusing it for 3 s; Wine then renames the
// folder with the file open inside, which Windows would refuse) cannot be removed:
// it is left in the earlier folder, with the list and the marker, and the next run
// of the installer removes it.
TEST_F(UpdateTest, AFileHeldInTheEarlierFolderIsLeftForTheNextStart) {
    InstallEarlierWithUsersFiles();
    WriteSeam(folder_, "swap 3000\r\n");
    InstallerRun swapping;
    ASSERT_TRUE(StartInstall(swapping, "setup_version_b_seam.exe"));
    ASSERT_TRUE(WaitFor([&] { return ChildWithText(swapping.Window(), kWaitingText) != nullptr; }, 30000));
    UniqueFile held(CreateFileA((std::string(kTarget) + "\\dropped.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(swapping.ClickFinish(40000));
    ASSERT_EQ(swapping.Proc().WaitExit(30000), 0u);
    WriteSeam(folder_, "");
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    // With the earlier list, which says what of it was installed, and the marker.
    Tree left = TreeOf(kOldBeside);
    EXPECT_EQ(left[kMarker].substr(0, Marker("old").size()), Marker("old"));
    left[kMarker] = Marker("old");
    const Tree kLeft = {
        {kMarker, Marker("old")}, {kList, Installed('a')[kList]}, {"dropped.txt", "only in version A\r\n"}};
    EXPECT_EQ(Difference(left, kLeft), "");
    // Nothing is handed to the system to remove at its next start by a path that a
    // user could change by then (under Wine, whose folders give no access list, no
    // path counts as administrators' only): the folder stays, recorded, for the
    // installer's next start.
    std::vector<wchar_t> pending(65536, L'\0');
    DWORD size = static_cast<DWORD>(pending.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, pending.data(),
                     &size) == ERROR_SUCCESS)
        EXPECT_EQ(std::wstring(pending.data(), size / sizeof(wchar_t)).find(L"OrvikBro"), std::wstring::npos);

    // Let go, it goes at the installer's next start.
    held.reset();
    InstallerRun run;
    ASSERT_TRUE(run.Start("setup_version_b.exe", folder_));
    EXPECT_TRUE(WaitFor([] { return Beside().empty(); }));
    Close(run);
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
}

// A set-aside folder that could not be removed yet, still held when the next update
// sets the installation aside: that update takes another name and leaves the
// folder's record alone, so that a later start still knows it and removes it. (A
// record taken over and dropped again would leave it to the user for good, 65 MB of
// an earlier version beside the target for every run that ended before its removal.)
TEST_F(UpdateTest, ALeftoverStillHeldAtTheNextUpdateIsRemovedOnceLetGo) {
    ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
    PlantTree(kOldBeside, Installed('a'));
    SeedRecord(kOldBeside, FolderRole::SetAside);
    UniqueFile held(CreateFileA((std::string(kOldBeside) + "\\dropped.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    ASSERT_TRUE(InstallAndFinish("setup_version_b.exe"));
    EXPECT_EQ(Difference(TreeOf(kTarget), Installed('b')), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{"OrvikBro.old"});

    held.reset();
    InstallerRun run;
    ASSERT_TRUE(run.Start("setup_version_b.exe", folder_));
    EXPECT_TRUE(WaitFor([] { return Beside().empty(); })) << testing::PrintToString(Beside());
    Close(run);
    EXPECT_EQ(Difference(TreeOf(kTarget), Installed('b')), "");
}

// The trial rename's way back refused (through the seam; on Windows, a folder made at
// the target's name in the moment between): the box says where the earlier version
// lies and that the next start puts it back, and the next start does.
TEST_F(UpdateTest, AnEarlierVersionLeftAsideByTheTrialRenameIsBackAtTheNextStart) {
    InstallEarlierWithUsersFiles();
    WriteSeam(folder_, "trial-back\r\n");
    InstallerRun trying;
    ASSERT_TRUE(StartInstall(trying, "setup_version_b_seam.exe"));
    std::string text = DismissBox(trying);
    EXPECT_NE(text.find(std::string("原有的安装已移到 ") + kOldBeside +
                        "。\r\n请不要移动或删除它：下次运行安装程序时，它会被移回 " + kTarget + "。"),
              std::string::npos)
        << text;
    Close(trying);
    WriteSeam(folder_, "");
    EXPECT_FALSE(FileExists(kTarget));

    InstallerRun run;
    ASSERT_TRUE(run.Start("setup_version_b.exe", folder_));
    EXPECT_TRUE(WaitFor([] { return FileExists(kTarget) && Beside().empty(); }));
    Close(run);
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
}

// At start, before anything else: the earlier installation, set aside by a run that
// ended between its two renames, is back before the user has clicked anything.
TEST_F(UpdateTest, TheEarlierVersionSetAsideIsBackWhenTheInstallerStarts) {
    InstallEarlierWithUsersFiles();
    PlantTree(kNewBeside, {{"OrvikBrowser.exe", "half"}});
    SeedRecord(kNewBeside, FolderRole::New);
    ASSERT_TRUE(MoveFileA(kTarget, kOldBeside));
    SeedRecord(kOldBeside, FolderRole::SetAside);
    InstallerRun run;
    ASSERT_TRUE(run.Start("setup_version_b.exe", folder_));
    EXPECT_TRUE(WaitFor([] { return FileExists(kTarget) && Beside().empty(); }));
    Close(run);
    EXPECT_EQ(Difference(TreeOf(kTarget), kEarlier), "");
    EXPECT_EQ(Beside(), std::vector<std::string>{});
}

// A drive too small for the new version: told before anything is written, the
// earlier version as it was and the drive's free space unchanged. The drive is a
// small tmpfs mounted on the Unix side and mapped as drive T: (as root; elsewhere
// the case is skipped), with room for version A and the installer's margin, not for
// version B's 4 MiB more.
TEST_F(UpdateTest, ADriveTooSmallIsToldBeforeAnythingIsWritten) {
    std::string mount = UnixPath(folder_) + "/small";
    std::string dosdevices = UnixPath("C:\\") + "/../dosdevices";
    if (!RunUnix("mkdir -p '" + mount + "' && mount -t tmpfs -o size=19m tmpfs '" + mount + "' && ln -sfn '" +
                 mount + "' '" + dosdevices + "/t:' && touch '" + mount + "/mounted'") ||
        !FileExists("T:\\mounted"))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string target = "T:\\OrvikBrowser";
    InstallEarlierWithUsersFiles(target);
    ULARGE_INTEGER before{}, after{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA("T:\\", &before, &total, nullptr));

    InstallerRun run;
    ASSERT_TRUE(StartInstall(run, "setup_version_b.exe", target));
    std::string text = DismissBox(run);
    ASSERT_TRUE(GetDiskFreeSpaceExA("T:\\", &after, &total, nullptr));
    Tree left = TreeOf(target);
    Tree drive = TreeOf("T:");
    Close(run);
    RunUnix("rm -f '" + dosdevices + "/t:'; umount -l '" + mount + "'");

    // Version B needs its own size and more; the drive has what it had.
    unsigned needed = 0, available = 0;
    std::string opening = "安装失败：" + target + " 所在的磁盘空间不足：需要 ";
    ASSERT_EQ(text.substr(0, opening.size()), opening) << text;
    ASSERT_EQ(sscanf(text.c_str() + opening.size(), "%u MB，可用 %u MB", &needed, &available), 2) << text;
    EXPECT_EQ(available, before.QuadPart >> 20);
    uint64_t sizeOfB = 0;
    for (const auto& [path, bytes] : TreeOf(VersionFolder('b')))
        sizeOfB += bytes == kFolder ? 0 : bytes.size();
    EXPECT_GT(needed, (sizeOfB >> 20) + 2u);
    EXPECT_EQ(text.substr(text.find("MB。")), "MB。\r\n请腾出磁盘空间后重试。" + std::string(kEarlierKept));
    EXPECT_EQ(after.QuadPart, before.QuadPart) << "written before the box";
    EXPECT_EQ(Difference(left, kEarlier), "");
    Tree whole = {{"mounted", ""}, {"OrvikBrowser", kFolder}};
    for (const auto& [path, bytes] : kEarlier) whole["OrvikBrowser\\" + path] = bytes;
    EXPECT_EQ(Difference(drive, whole), "");
}

// The longest output path one byte over the system's limit: told as too long, with
// the path; nothing is written, not even the folders above the target. One byte
// shorter installs.
TEST_F(UpdateTest, ATargetPathOneCharacterOverTheLimitIsToldAsTooLong) {
    // Version B's longest name below its folder is "resources\big.pak" (17 bytes);
    // a path may have 259.
    const std::string top = "C:\\orvik-long";
    RemoveTree(top);
    for (size_t length : {260u, 259u}) {
        std::string target = top + "\\";
        target += std::string(length - 1 - 17 - target.size(), 'x');
        std::string longest = target + "\\resources\\big.pak";
        ASSERT_EQ(longest.size(), length);
        InstallerRun run;
        ASSERT_TRUE(StartInstall(run, "setup_version_b.exe", target));
        if (length == 260) {
            EXPECT_EQ(DismissBox(run), "安装失败：路径太长，超出了系统允许的长度：\r\n" + longest +
                                           "\r\n请选择一个路径较短的安装目录。");
            EXPECT_FALSE(FileExists(top)) << "written before the box";
            Close(run);
        } else {
            ASSERT_TRUE(run.ClickFinish());
            EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
            EXPECT_EQ(Difference(TreeOf(target), Installed('b')), "");
        }
    }
    RemoveTree(top);
}

// A link planted in the earlier installation (a Unix link to a folder of victims, the
// link Wine can make) is an entry of its own: the update neither moves nor deletes
// what it points to.
TEST_F(UpdateTest, ALinkInTheEarlierInstallationIsNeverFollowed) {
    InstallEarlierWithUsersFiles();
    std::string victims = ScratchFolder("update_victims");
    const Tree kVictims = {
        {"precious.txt", "not the installer's"}, {"deep", kFolder}, {"deep\\more.txt", "nor this"}};
    PlantTree(victims, kVictims);
    for (const char* at : {"\\plugins\\linked", "\\linked"})
        ASSERT_TRUE(
            RunUnix("ln -s '" + UnixPath(victims) + "' '" + UnixPath(std::string(kTarget) + at) + "'"));
    InstallerRun run;
    ASSERT_TRUE(StartInstall(run, "setup_version_b.exe"));
    // The links are not carried over: the earlier folder keeps them, and the box says
    // where, once the browser is installed.
    EXPECT_EQ(DismissBox(run, "部分文件留在原处"),
              "Orvik浏览器已经安装，但原有安装目录中的一些文件没有移到新的安装中"
              "（链接、在别处还有名字的文件、可能被他人替换过的程序文件），它们留在：\r\n" +
                  std::string(kOldBeside) + "\r\n请查看这个文件夹，把需要的文件移回安装目录后，再删除它。");
    ASSERT_TRUE(run.ClickFinish());
    EXPECT_EQ(run.Proc().WaitExit(30000), 0u);
    EXPECT_EQ(Difference(TreeOf(victims), kVictims), "");
    EXPECT_EQ(Difference(TreeOf(kTarget), kUpdated), "");
    // Everything of the earlier version's went; the links (which Wine shows as the
    // folder they lead to) stay, and what is in them is as it was.
    for (const auto& [path, bytes] : TreeOf(kOldBeside))
        EXPECT_TRUE(path == "plugins" || path.rfind("linked", 0) == 0 ||
                    path.rfind("plugins\\linked", 0) == 0)
            << path;
}

}  // namespace

namespace {

// What a program of the user's can plant where the target's parent lets users write
// (a drive's root here, C:\OrvikBrowser): folders named and marked as the
// installer's own, links for folders, hard links, lists. Each case keeps victims
// outside the target and compares them byte for byte afterwards.
constexpr const char* kOpenParent = "C:\\";
constexpr const char* kOpenTarget = "C:\\OrvikBrowser";
constexpr const char* kOpenNew = "C:\\OrvikBro.new";
constexpr const char* kOpenOld = "C:\\OrvikBro.old";

class PlantedBesideTest : public UpdateTest {
   protected:
    void SetUp() override {
        UpdateTest::SetUp();
        CleanOpen();
        victims_ = ScratchFolder(std::string("planted_") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        CleanOpen();
        UpdateTest::TearDown();
    }
    static void CleanOpen() {
        for (const char* path : {kOpenTarget, kOpenNew, kOpenOld}) RunUnix("rm -rf '" + UnixPath(path) + "'");
        RunUnix("cd '" + UnixPath(kOpenParent) + "' && rm -rf OrvikBro.[on][0-9][0-9]* OrvikBro.*.was");
    }
    // Runs `exe` over kOpenTarget to its end as a person would: every box answered,
    // the finish button clicked once it shows. The boxes' texts, one a line; whether
    // it finished (and ended with 0).
    bool RunToTheEnd(const char* exe, std::string& boxes) {
        InstallerRun run;
        if (!StartInstall(run, exe, kOpenTarget)) return false;
        for (DWORD start = GetTickCount(); GetTickCount() - start < 60000;) {
            MessageBoxView box = WaitMessageBox(run.Proc().Id(), 300);
            if (box.hwnd) {
                boxes += box.text + "\n";
                ClickDialogButton(box.hwnd, IDOK);
                WaitFor([&] { return !IsWindow(box.hwnd); });
                if (box.text.rfind("安装失败", 0) == 0) break;  // back on the welcome page
                continue;
            }
            if (run.ClickFinish(300)) return run.Proc().WaitExit(30000) == 0;
        }
        Close(run);
        return false;
    }
    // A folder planted as the installer's would be: its marker's note, and `tree`.
    static void PlantMarked(const std::string& folder, const char* role, const Tree& tree) {
        PlantTree(folder, With(tree, {{kMarker, Marker(role)}}));
    }

    std::string victims_;
};

const Tree kVictim = {
    {"precious.txt", "the victim's own"}, {"deep", kFolder}, {"deep\\more.txt", "nor this"}};

// A forged set-aside folder with the attacker's files, and the target a link to the
// victim: nothing is written into the victim.
TEST_F(PlantedBesideTest, AForgedSetAsideFolderAndATargetLinkWriteNothingThrough) {
    PlantTree(victims_, kVictim);
    PlantMarked(kOpenOld, "old",
                {{"evil.dll", "the attacker's bytes"}, {"drop", kFolder}, {"drop\\payload.txt", "x"}});
    ASSERT_TRUE(RunUnix("ln -s '" + UnixPath(victims_) + "' '" + UnixPath(kOpenTarget) + "'"));
    std::string boxes;
    RunToTheEnd("setup_version_b.exe", boxes);
    EXPECT_EQ(Difference(TreeOf(victims_), kVictim), "") << boxes;
    // The forged folder is the user's: as it was.
    EXPECT_EQ(
        Difference(TreeOf(kOpenOld),
                   With({{"evil.dll", "the attacker's bytes"}, {"drop", kFolder}, {"drop\\payload.txt", "x"}},
                        {{kMarker, Marker("old")}})),
        "");
}

// A forged set-aside folder with DLLs and no target: the installation holds exactly
// the new version, and the forged folder stays as it was.
TEST_F(PlantedBesideTest, AForgedSetAsideFolderWithDllsAndNoTargetIsNotInstalled) {
    const Tree kForged = {{"version.dll", "planted"}, {"OrvikBrowser.exe", "planted too"}};
    PlantMarked(kOpenOld, "old", kForged);
    std::string boxes;
    EXPECT_TRUE(RunToTheEnd("setup_version_b.exe", boxes)) << boxes;
    EXPECT_EQ(Difference(TreeOf(kOpenTarget), Installed('b')), "") << boxes;
    EXPECT_EQ(Difference(TreeOf(kOpenOld), With(kForged, {{kMarker, Marker("old")}})), "");
}

// A hard link in a forged new folder to a read-only file of someone else's: its
// attribute and its bytes stay as they were.
TEST_F(PlantedBesideTest, AHardLinkInAForgedNewFolderLeavesTheReadOnlyVictimAsItWas) {
    PlantTree(victims_, kVictim);
    std::string victim = victims_ + "\\precious.txt";
    ASSERT_TRUE(SetFileAttributesA(victim.c_str(), FILE_ATTRIBUTE_READONLY));
    PlantMarked(kOpenNew, "new", {});
    ASSERT_TRUE(
        RunUnix("ln '" + UnixPath(victim) + "' '" + UnixPath(std::string(kOpenNew) + "\\linked.txt") + "'"));
    std::string boxes;
    EXPECT_TRUE(RunToTheEnd("setup_version_b.exe", boxes)) << boxes;
    EXPECT_EQ(Difference(TreeOf(kOpenTarget), Installed('b')), "") << boxes;
    EXPECT_NE(GetFileAttributesA(victim.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Difference(TreeOf(victims_), kVictim), "");
    SetFileAttributesA(victim.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A forged new folder whose file is held open, so that nothing of it can be removed
// at once, with a folder in it swapped for a link to the victim after the install;
// then the system's restart (Wine's, which does what a restart would): the victim
// is whole.
TEST_F(PlantedBesideTest, AForgedNewFolderSwappedForALinkLosesNothingAtTheRestart) {
    PlantTree(victims_, kVictim);
    PlantMarked(kOpenNew, "new", {{"sub", kFolder}, {"sub\\secret.txt", "the attacker's"}});
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "PendingFileRenameOperations");
        RegCloseKey(key);
    }
    {
        UniqueFile held(CreateFileA((std::string(kOpenNew) + "\\sub\\secret.txt").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        std::string boxes;
        EXPECT_TRUE(RunToTheEnd("setup_version_b.exe", boxes)) << boxes;
    }
    // The victim gets a file of the same name as the one held, and the folder holding
    // it becomes a link to the victim.
    const Tree kWithSecret = With(kVictim, {{"secret.txt", "the victim's secret"}});
    WriteFileBytes(victims_ + "\\secret.txt", "the victim's secret");
    ASSERT_TRUE(RunUnix("rm -rf '" + UnixPath(std::string(kOpenNew) + "\\sub") + "' && ln -s '" +
                        UnixPath(victims_) + "' '" + UnixPath(std::string(kOpenNew) + "\\sub") + "'"));
    ASSERT_TRUE(RunUnix("wineboot -r"));
    EXPECT_EQ(Difference(TreeOf(victims_), kWithSecret), "");
    EXPECT_EQ(Difference(TreeOf(kOpenTarget), Installed('b')), "");
    RunUnix("rm -f '" + UnixPath(std::string(kOpenNew) + "\\sub") + "'");
}

// Three forged set-aside folders beside an installation, each swapped for a link to
// the victim the moment its marker has been read (a watcher on the Unix side,
// swap-after-marker.py, as root): nothing of the victim's is moved anywhere.
TEST_F(PlantedBesideTest, ForgedFoldersSwappedForLinksOnceTheirMarkersAreReadMoveNothing) {
    ASSERT_TRUE(InstallAndFinish("setup_version_a.exe", kOpenTarget));
    PlantTree(victims_, kVictim);
    std::vector<std::string> forged = {kOpenOld, "C:\\OrvikBro.o01", "C:\\OrvikBro.o02"};
    std::string command = "( python3 '" + UnixPath(BuildFolder() + "\\swap-after-marker.py") + "' '" +
                          UnixPath(folder_) + "' '" + UnixPath(victims_) + "'";
    for (const std::string& folder : forged) {
        PlantMarked(folder, "old", {{"forged.txt", "the attacker's"}});
        command += " '" + UnixPath(folder) + "'";
    }
    for (const char* name : {"ready", "quit", "ended", "swapped"})
        DeleteFileA((folder_ + "\\" + name).c_str());
    ASSERT_TRUE(RunUnix(command + " ) >'" + UnixPath(folder_) + "/watch.log' 2>&1 & :"));
    ASSERT_TRUE(WaitFor([&] { return FileExists(folder_ + "\\ready"); }, 30000));
    std::string ready = ReadFileBytes(folder_ + "\\ready");
    if (ready != "ready\n") GTEST_SKIP() << ready;
    std::string boxes;
    EXPECT_TRUE(RunToTheEnd("setup_version_b.exe", boxes)) << boxes;
    WriteFileBytes(folder_ + "\\quit", "");
    ASSERT_TRUE(WaitFor([&] { return FileExists(folder_ + "\\ended"); }, 30000));
    EXPECT_EQ(Difference(TreeOf(victims_), kVictim), "") << ReadFileBytes(folder_ + "\\swapped");
    EXPECT_EQ(Difference(TreeOf(kOpenTarget), Installed('b')), "");
    for (const std::string& folder : forged) {
        RunUnix("f='" + UnixPath(folder) + "'; [ -L \"$f\" ] && rm \"$f\" && mv \"$f.was\" \"$f\"");
        EXPECT_EQ(Difference(TreeOf(folder), {{"forged.txt", "the attacker's"}, {kMarker, Marker("old")}}),
                  "")
            << folder;
    }
}

// An earlier installation whose list names what lies outside it ("..", a link), or
// is far larger than any list the installer writes: the installation finishes with
// the new version, and nothing outside is opened or named.
TEST_F(PlantedBesideTest, AListNamingWhatLiesOutsideOrFarTooLargeIsNotUsed) {
    const std::string kHeld = "held.dll";
    PlantTree(victims_, With(kVictim, {{kHeld, "a program file of the victim's"}}));
    std::string victimPath = victims_.substr(3);  // below C:\ .
    struct Row {
        const char* label;
        std::string extra;  // lines added to the earlier list
        bool link;          // the target holds "linked", a link to the victims
        size_t pad;         // lines added to make the list large
    };
    const Row rows[] = {
        {"..", "..\\" + victimPath + "\\" + kHeld + "\r\n", false, 0},
        {"a link", "linked\\" + kHeld + "\r\n", true, 0},
        {"far over the bound", "", false, 2000000},
    };
    for (const Row& row : rows) {
        CleanOpen();
        ASSERT_TRUE(InstallAndFinish("setup_version_a.exe", kOpenTarget)) << row.label;
        std::string list = ReadFileBytes(std::string(kOpenTarget) + "\\" + kList) + row.extra;
        for (size_t i = 0; i < row.pad; ++i) list += "padding.txt\r\n";
        WriteFileBytes(std::string(kOpenTarget) + "\\" + kList, list);
        if (row.link)
            ASSERT_TRUE(RunUnix("ln -s '" + UnixPath(victims_) + "' '" +
                                UnixPath(std::string(kOpenTarget) + "\\linked") + "'"));
        // The victim's program file held as a running program's is.
        UniqueFile held(CreateFileA((victims_ + "\\" + kHeld).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        std::string boxes;
        EXPECT_TRUE(RunToTheEnd("setup_version_b.exe", boxes)) << row.label << "\n" << boxes;
        EXPECT_EQ(boxes.find(kHeld), std::string::npos) << row.label << "\n" << boxes;
        // Without a list that counts, everything version B lacks stays.
        Tree kept = TreeOf(VersionFolder('a'));
        Tree target = TreeOf(kOpenTarget);
        for (auto it = target.begin(); it != target.end();)
            it = it->first.rfind("linked", 0) == 0 ? target.erase(it) : std::next(it);
        EXPECT_EQ(Difference(target, With(Installed('b'), {{"dropped.txt", kept["dropped.txt"]},
                                                           {"plugins", kFolder},
                                                           {"plugins\\old.dat", kept["plugins\\old.dat"]}})),
                  "")
            << row.label;
        held.reset();
        EXPECT_EQ(Difference(TreeOf(victims_), With(kVictim, {{kHeld, "a program file of the victim's"}})),
                  "")
            << row.label;
        RunUnix("find '" + UnixPath(kOpenParent) + "' -maxdepth 3 -type l -name linked -delete");
    }
}

}  // namespace
