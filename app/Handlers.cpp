#include "app/Handlers.h"

#include "app/FailureBox.h"
#include "app/WindowProperty.h"
#include "app/Runtime.h"
#include "app/Zip.h"
#include "base/Format.h"
#include "base/Process.h"
#include "base/Folder.h"
#include "base/PhaseClock.h"
#include "base/SystemLibrary.h"
#include "extract/ArchiveListing.h"
#include "extract/EntryPath.h"
#include "payload/Payload.h"
#include "shell/Dialogs.h"
#include "shell/Shortcut.h"
#include "shell/WebPage.h"
#include "window/EditBox.h"
#include "window/PicBtn.h"
#include "window/Form.h"
#include "window/ProcessBar.h"
#include "window/Tab.h"
#include "window/TransLabel.h"
#include "update/Update.h"

#include <shlobj.h>

#include <memory>

namespace {

constexpr int32_t kStyleStop = MB_OK | MB_ICONSTOP;
constexpr int32_t kStyleWarning = MB_OK | MB_ICONWARNING;
constexpr char kErrorTitle[] = "安装错误";

// The staged archive, held open from the install button until the finish button
// removes it through the same handle; a failed installation lets it go, and so
// does the end of the process, which removes it as well.
StagingFile staged;
// When the finish page appeared (GetTickCount, the clock of message times).
DWORD finishShownAt = 0;
// The installation beside the earlier one, from its checks to the swap.
InstallBeside installation;

// As the system names it: the program directory may hold characters GBK cannot.
std::wstring StagingPath() {
    return ProgramDirectoryWide() + L"\\temp.dat";
}

Text FolderText(Form* w) {
    PropertyValue value = ReadProperty(w, "EditBox1", EditBox::kText);
    auto* text = std::get_if<Text>(&value);
    return text ? std::move(*text) : Text();
}

// As GBK for a message; null (an empty text) for an empty one.
Text Gbk(const std::wstring& text) {
    return std::move(GbkFromWide(text).text);
}

void Megabytes(uint64_t bytes, bool up, DecimalText& digits) {
    constexpr uint64_t kMegabyte = 1 << 20;
    FormatDecimal(static_cast<int64_t>(up ? (bytes + kMegabyte - 1) / kMegabyte : bytes / kMegabyte), digits);
}

// `text` followed by up to two more parts.
void Append(Text& text, const char* part, const char* more = nullptr) {
    text = ConcatText({text.get(), part, more});
}

// Over an earlier installation every failure box says what became of it.
Text WithEarlierKept(Text message) {
    if (installation.HasEarlier()) Append(message, "\r\n原有的安装没有改动。");
    return message;
}

Text BoxOverEarlier(FailureBox box) {
    box.earlierKept = installation.HasEarlier();
    return FailureBoxText(box);
}

// A check that failed, or a swap that could not be made, in the user's words.
Text UpdateFailureMessage(const UpdateFailure& failure) {
    Text path = Gbk(failure.path);
    Text text;
    switch (failure.kind) {
        case UpdateFailure::Kind::PathTooLong:
            text = ConcatText({"安装失败：路径太长，超出了系统允许的长度：\r\n", path.get(),
                               "\r\n请选择一个路径较短的安装目录。"});
            break;
        case UpdateFailure::Kind::NoRoom: {
            DecimalText needed, available;
            Megabytes(failure.needed, true, needed);
            Megabytes(failure.available, false, available);
            text = ConcatText({"安装失败：", path.get(), " 所在的磁盘空间不足：需要 ", needed, " MB，可用 ",
                               available, " MB。\r\n请腾出磁盘空间后重试。"});
            break;
        }
        case UpdateFailure::Kind::InUse: {
            constexpr size_t kNamed = 5;
            text = CopyText(failure.canRetry
                                ? "新版本已准备好，但以下文件正在被其他程序使用，无法替换原有的安装：\r\n"
                                : "安装失败：以下文件正在被其他程序使用：\r\n");
            for (size_t i = 0; i < failure.files.size() && i < kNamed; ++i)
                Append(text, Gbk(failure.files[i]).get(), "\r\n");
            if (failure.files.size() > kNamed) Append(text, "……\r\n");
            if (!failure.programs.empty()) {
                Append(text, "使用它们的程序：");
                for (size_t i = 0; i < failure.programs.size(); ++i)
                    Append(text, i ? "、" : "", Gbk(failure.programs[i]).get());
                Append(text, "\r\n");
            }
            Append(text, failure.canRetry ? "请关闭这些程序后点“重试”；点“取消”放弃这次安装。"
                                          : "请关闭这些程序后重试。");
            break;
        }
        case UpdateFailure::Kind::TrailingSpaceOrDot: {
            FailureBox box{"无法创建文件夹 ", failure.path,
                           CopyText("文件夹名以空格或句点结尾，Windows 无法打开这样的文件夹。")};
            box.systemAdds = false;
            box.advice = "请去掉名称末尾的空格或句点后重试。";
            return BoxOverEarlier(std::move(box));
        }
        default: {
            if (!failure.earlierLost) return BoxOverEarlier(WriteFailure(failure.path, failure.error));
            // The earlier folder lies aside with the installer's marker: the next
            // start finds it and puts it back.
            FailureBox box = WriteFailure(installation.Target(), failure.error);
            Text target = Gbk(installation.Target());
            Text where =
                ConcatText({"原有的安装已移到 ", path.get(),
                            "。\r\n请不要移动或删除它：下次运行安装程序时，它会被移回 ", target.get(), "。"});
            box.advice = where.get();
            return FailureBoxText(box);
        }
    }
    return WithEarlierKept(std::move(text));
}

// Whether the user asked to close the window while a handler ran (Alt+F4, the close
// box, a close that another program sent and that waits behind the handler); the
// requests are taken from the queue, so that nothing acts on them behind a box.
bool TakeQueuedClose() {
    bool asked = false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE)) asked = true;
    std::vector<MSG> others;
    while (PeekMessageW(&msg, nullptr, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) {
        if ((msg.wParam & 0xFFF0) == SC_CLOSE)
            asked = true;
        else
            others.push_back(msg);
    }
    for (const MSG& m : others) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
    while (PeekMessageW(&msg, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE))
        if (msg.wParam == VK_F4) asked = true;
    while (PeekMessageW(&msg, nullptr, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, PM_REMOVE))
        if (msg.message == WM_NCLBUTTONDOWN && msg.wParam == HTCLOSE) asked = true;
    return asked;
}

// The status line and the bar of the installing page.
void ShowProgress(Form* w, int32_t percent) {
    DecimalText number;
    FormatDecimal(percent, number);
    Text status = ConcatText({"正在安装...", number, "%"});
    WriteProperty(w, "TransLabel5", TransLabel::kText, status.get());
    WriteProperty(w, "ProcessBar1", ProcessBar::kPosition, percent);
}

// After a failed installation the user is back where a new attempt can start, and
// sees it before the box: what lies behind the box never says the installation went
// through. Whatever the user pressed meanwhile is dropped, so the box waits for an
// answer; the focus goes back where it was. A close asked for meanwhile comes after
// the box.
void ReturnToWelcomePage(Form* w, const char* message, HWND focus) {
    ShowProgress(w, 0);
    WriteProperty(w, "Tab1", Tab::kFill, false);
    WriteProperty(w, "Tab1", Tab::kCurrentPage, 0);
    if (focus && IsWindow(focus) && IsWindowVisible(focus)) SetFocus(focus);
    bool close = TakeQueuedClose();
    DiscardQueuedInput(QueuedInput::KeysAndAllMouse);
    if (message) ShowMessageBox(message, kStyleStop, kErrorTitle, w->Hwnd());
    if (close && w->Hwnd()) PostMessageW(w->Hwnd(), WM_CLOSE, 0, 0);
}

// The new version's entries, as the extraction will write them below its folder. A
// directory that cannot be read whole, or an entry the extraction refuses, is left
// to the extraction to tell.
std::vector<VersionEntry> NewVersionEntries(HANDLE archive) {
    std::vector<ListedEntry> listed;
    ListArchive(archive, listed);
    std::vector<VersionEntry> entries;
    entries.reserve(listed.size());
    for (const ListedEntry& e : listed) {
        std::string out = OutputPathOf("C:", e.name.c_str());
        if (out.size() > 3) entries.push_back({WideFromGbk(out.c_str() + 3), e.folder, e.size});
    }
    return entries;
}

// The failure of an extraction into the new folder, told of the target, where the
// user will look; a read that failed is one of the staged archive's file.
Text ExtractFailureMessage(const ExtractFailure& failure) {
    if (failure.reading) return BoxOverEarlier(ReadFailure(StagingPath(), failure.error));
    if (failure.error == 0) return BoxOverEarlier(DamageFailure(failure.path.c_str()));
    Text from = Gbk(installation.ExtractFolder());
    size_t length = from ? strlen(from.get()) : 0;
    Text path = length && failure.path.compare(0, length, from.get()) == 0
                    ? ConcatText({Gbk(installation.Target()).get(), failure.path.c_str() + length})
                    : CopyText(failure.path.c_str());
    return BoxOverEarlier(WriteFailure(WideFromGbk(path.get()), failure.error));
}

// Whether an earlier installation stands in the folder the user chose, for a box
// shown before the installation's checks have looked (a drive root holds none).
bool EarlierIn(const char* folder) {
    std::wstring target = ResolveTarget(WideFromGbk(folder));
    DWORD attributes = GetFileAttributesW(target.c_str());
    return target.size() > 3 && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The recovery of what an earlier run left, on a thread of its own from start-up
// until the install button or the process's end waits for it. Until then nothing
// else of the update runs (the folders it hands to removals are registered from
// that thread alone).
UniqueKernelHandle recovery;

DWORD WINAPI RecoveryThread(void* param) {
    std::unique_ptr<std::wstring> folder(static_cast<std::wstring*>(param));
    RecoverLeftovers(ResolveTarget(*folder));
    StartupMark(StartupStep::Recovered);
    return 0;
}

// The installer's own path, as the system names it.
std::wstring ImagePath() {
    std::vector<wchar_t> name(32768);
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    return std::wstring(name.data(), length < name.size() ? length : 0);
}

}  // namespace

EventResult HandleInstall(const Event& event) {
    Form* w = event.window;
    HWND focus = GetFocus();
    // The click's checks and the installation see the folders as the recovery left
    // them.
    WaitForRecovery(w);
    {
        Text folder = FolderText(w);
        // A relative folder would be one relative to whatever the current folder is.
        if (IsEmptyText(folder.get())) {
            ShowMessageBox("请选择安装目录!", kStyleStop, kErrorTitle, w->Hwnd());
            return EventResult::None;
        }
        if (!IsAbsoluteFolderPath(WideFromGbk(folder.get()))) {
            ShowMessageBox("请输入完整的安装目录，例如 C:\\Program Files\\OrvikBrowser", kStyleStop,
                           kErrorTitle, w->Hwnd());
            return EventResult::None;
        }
    }
    {
        // The installer's own folder, held from start-up, and temp.dat in it could be
        // neither renamed nor removed with the earlier version: told before anything
        // is written.
        // (A drive root is installed into in place: nothing is renamed there.)
        std::wstring target = ResolveTarget(WideFromGbk(FolderText(w).get()));
        std::wstring own = ProgramDirectoryWide();
        if (own.size() == 2 && own[1] == L':') own += L'\\';  // "C:" alone is the current folder
        own = ResolveTarget(own);
        if (target.size() > 3 && LiesInside(own, target)) {
            FailureBox box{"无法安装到 ", target,
                           ConcatText({"安装程序位于这个文件夹中（", Gbk(own).get(), "）。"})};
            box.systemAdds = false;
            box.advice = "请把 setup.exe 移到这个文件夹以外后再运行。";
            box.earlierKept = EarlierIn(FolderText(w).get());
            ShowMessageBox(FailureBoxText(box).get(), kStyleStop, kErrorTitle, w->Hwnd());
            return EventResult::None;
        }
    }
    PhaseScope handler(Phase::Handler);
    PhaseBegin(Phase::PageSwitch);
    WriteProperty(w, "Tab1", Tab::kCurrentPage, 1);
    WriteProperty(w, "Tab1", Tab::kFill, true);
    PhaseEnd(Phase::PageSwitch);

    KeepAliveOf keepAlive{*w};
    {
        std::wstring staging = StagingPath();
        PhaseBegin(Phase::Staging);
        DWORD error = staged.StagePayload(staging, keepAlive);
        PhaseEnd(Phase::Staging);
        // An earlier temp.dat, or none, must not be installed in place of ours.
        if (error) {
            FailureBox box =
                staged.ReadFailed() ? ReadFailure(ImagePath(), error) : StagingFailure(staging, error);
            box.earlierKept = EarlierIn(FolderText(w).get());
            ReturnToWelcomePage(w, FailureBoxText(box).get(), focus);
            return EventResult::None;
        }
    }

    Text folder = FolderText(w);
    auto* zip = static_cast<Zip*>(w->Find("ZIP1"));
    auto fail = [&](Text message) {
        staged.Release();
        ReturnToWelcomePage(w, message.get(), focus);
        return EventResult::None;
    };
    // Checked before anything is written; the new version goes beside the earlier one.
    PhaseBegin(Phase::Checks);
    UpdateFailure checked =
        installation.Begin(WideFromGbk(folder.get()), NewVersionEntries(staged.Handle()), keepAlive);
    PhaseEnd(Phase::Checks);
    if (checked) return fail(UpdateFailureMessage(checked));
    Text extractFolder = Gbk(installation.ExtractFolder());
    ExtractFailure failure;
    PhaseBegin(Phase::Extraction);
    int result = zip->UnzipOpen(staged.Handle(), TextOrEmpty(extractFolder.get()), &failure);
    PhaseEnd(Phase::Extraction);
    if (result != 1) {
        Text message = ExtractFailureMessage(failure);
        installation.Abandon();
        return fail(std::move(message));
    }
    // While the earlier folder is in use the status line says what the swap waits for.
    auto waiting = [w] {
        WriteProperty(w, "TransLabel5", TransLabel::kText, "正在等待其他程序释放原有安装中的文件...");
    };
    UpdateFailure swap = installation.Complete(keepAlive, waiting);
    while (swap.canRetry) {
        // The new version waits whole beside the earlier one: a retry tries the swap
        // again; a cancel removes it, the earlier installation as it was.
        DiscardQueuedInput(QueuedInput::KeysAndAllMouse);
        Text message = UpdateFailureMessage(swap);
        if (ShowMessageBox(message.get(), MB_RETRYCANCEL | MB_ICONWARNING, kErrorTitle, w->Hwnd()) !=
            kRetryButton) {
            installation.Abandon();
            staged.Release();
            ReturnToWelcomePage(w, nullptr, focus);
            return EventResult::None;
        }
        swap = installation.Complete(keepAlive, waiting);
    }
    if (swap) return fail(UpdateFailureMessage(swap));
    PhaseBegin(Phase::PageSwitch);
    WriteProperty(w, "Tab1", Tab::kCurrentPage, 2);
    PhaseEnd(Phase::PageSwitch);
    if (!installation.KeptFolder().empty()) {
        // Installed; what the installer would not carry over from the earlier folder
        // (a link, a file with other names elsewhere, a program file that others
        // could have replaced) stays with it, for the user to look at.
        Text message =
            ConcatText({"Orvik浏览器已经安装，但原有安装目录中的一些文件没有移到新的安装中"
                        "（链接、在别处还有名字的文件、可能被他人替换过的程序文件），"
                        "它们留在：\r\n",
                        Gbk(installation.KeptFolder()).get(),
                        "\r\n请查看这个文件夹，把需要的文件移回安装目录后，再删除它。"});
        // Installed: the title says so, not "an error".
        ShowMessageBox(message.get(), kStyleWarning, "部分文件留在原处", w->Hwnd());
    }
    finishShownAt = GetTickCount();
    // The finish button lies where the install button was: the second click of
    // a double click on install must not finish at once. A click on the close
    // box still counts.
    DiscardQueuedInput(QueuedInput::ClientMouse);
    return EventResult::None;
}

EventResult HandleProgress(const Event& event) {
    EventArgs args = event.args;
    // 100 % is shown like any other value: the finish page waits for the result of
    // the extraction, since a failed run must not look done.
    ShowProgress(event.window, args.empty() ? 0 : args[0]);
    return EventResult::None;
}

Text InstallFolderIn(const char* chosen) {
    if (IsEmptyText(chosen)) return Text();
    constexpr char kFolder[] = "OrvikBrowser";
    const char* last = FindLastBackslash(chosen);
    const char* part = last ? last + 1 : chosen;
    // Compared as the file system does, letters in either case; a GBK byte is never
    // an ASCII letter, so nothing else can match.
    size_t i = 0;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    while (part[i] && kFolder[i] && lower(part[i]) == lower(kFolder[i])) ++i;
    if (!part[i] && !kFolder[i]) return CopyText(chosen);
    // A drive root ("D:\\") already ends in its separator.
    return ConcatText({chosen, EndsWithBackslash(chosen) ? "" : "\\", kFolder});
}

EventResult HandleBrowse(const Event& event) {
    // The dialog opens at the folder in the box; the browser gets a folder of its
    // own in the one chosen, so its files never lie loose among others. Cancel
    // leaves the box as it was.
    Text current = FolderText(event.window);
    Text chosen = ChooseFolder("请选择要安装到的目录:", false, current.get());
    if (IsEmptyText(chosen.get())) return EventResult::None;
    Text target = InstallFolderIn(chosen.get());
    WriteProperty(event.window, "EditBox1", EditBox::kText, target.get());
    return EventResult::None;
}

EventResult HandleHomePageLink(const Event&) {
    OpenWebPage(HomePageAddress);
    return EventResult::None;
}

EventResult HandleFinish(const Event& event) {
    Form* w = event.window;
    // The finish button lies where the install button lay, and a short installation
    // ends before the second click of a double click on install: a press within the
    // double-click time after the finish page appeared, or before it, is that click.
    if (event.control && event.control->Desc().kind == PicBtn::kKind.name) {
        auto press = static_cast<LONG>(static_cast<PicBtn*>(event.control)->PressTime() - finishShownAt);
        if (press < static_cast<LONG>(GetDoubleClickTime())) return EventResult::None;
    }
    staged.Remove();
    Text folder = FolderText(w);
    Text target = ConcatText({folder.get(), "\\OrvikBrowser.exe"});
    folder.reset();
    // The finish page promises a desktop shortcut: on the all-users desktop, which
    // only administrators can write and every user of the machine sees (the user
    // who typed an administrator's password included), where no user could have put
    // another program at the installation's path (every level of it that existed
    // before lets only administrators write); otherwise on the installing user's own
    // desktop, so that no other user is led to run what one user could replace.
    // Only without a desktop folder does it land beside the installer. The folder
    // goes to the save as the system names it, whatever characters it holds. ".lnk"
    // is given here: the name completion would add none to a path with a dot
    // anywhere.
    wchar_t desktop[MAX_PATH] = {};
    static constexpr char kDescription[] = "Orvik Browser 轻巧安全不卡机浏览器";
    int desktopFolder = installation.ForEveryUser() ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY;
    static const auto folderPath =
        SystemFunction<decltype(&SHGetFolderPathW)>(L"shell32.dll", "SHGetFolderPathW");
    DWORD attributes =
        folderPath && SUCCEEDED(folderPath(nullptr, desktopFolder, nullptr, SHGFP_TYPE_CURRENT, desktop)) &&
                desktop[0]
            ? GetFileAttributesW(desktop)
            : INVALID_FILE_ATTRIBUTES;
    bool onDesktop = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    std::wstring saveIn = onDesktop ? std::wstring(desktop) : ProgramDirectoryWide();
    bool made = CreateShortcutIn(saveIn, "Orvik浏览器.lnk", target.get(), kDescription);
    if (!made) {
        // The finish page promised it: the browser is installed, the shortcut is not.
        DWORD error = GetLastError();
        Text message = ShortcutFailureText(saveIn + L"\\Orvik浏览器.lnk", target.get(), error);
        ShowMessageBox(message.get(), kStyleWarning, "快捷方式未创建", w->Hwnd());
    }
    WaitForRecovery(nullptr);
    WaitForBackgroundRemovals();
    EndProcess(0);
}

void RecoverEarlierRun(Form* window) {
    Text folder = FolderText(window);
    if (IsEmptyText(folder.get())) {
        StartupMark(StartupStep::Recovered);
        return;
    }
    // The message loop does not wait for it: the window answers while the folders
    // beside the target are looked at.
    auto* target = new std::wstring(WideFromGbk(folder.get()));
    recovery.reset(CreateThread(nullptr, 0, RecoveryThread, target, 0, nullptr));
    // No thread to be had: recovered here and now.
    if (!recovery) RecoveryThread(target);
}

void WaitForRecovery(Form* window) {
    if (!recovery) return;
    HANDLE thread = recovery.get();
    // What other threads and processes send is answered, and the window repainted,
    // while it runs.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 50, QS_SENDMESSAGE) != WAIT_OBJECT_0)
        if (window) window->KeepAlive();
    recovery.reset();
}

HandlerTable InstallerHandlers() {
    static constexpr HandlerEntry kHandlers[] = {
        {"HandleInstall", HandleInstall}, {"HandleProgress", HandleProgress},
        {"HandleBrowse", HandleBrowse},   {"HandleHomePageLink", HandleHomePageLink},
        {"HandleFinish", HandleFinish},
    };
    return kHandlers;
}
