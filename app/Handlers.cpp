#include "app/Handlers.h"

#include "app/WindowProperty.h"
#include "app/Runtime.h"
#include "app/Zip.h"
#include "base/Process.h"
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

#include <shlobj.h>

namespace {

constexpr int32_t kStyleStop = MB_OK | MB_ICONSTOP;
constexpr char kErrorTitle[] = "安装错误";

// The staged archive, held open from the install button until the finish button
// removes it through the same handle; a failed installation lets it go, and so
// does the end of the process, which removes it as well.
StagingFile staged;
// When the finish page appeared (GetTickCount, the clock of message times).
DWORD finishShownAt = 0;

// As the system names it: the program directory may hold characters GBK cannot.
std::wstring StagingPath() {
    return ProgramDirectoryWide() + L"\\temp.dat";
}

Text FolderText(Form* w) {
    PropertyValue value = ReadProperty(w, "EditBox1", EditBox::kText);
    auto* text = std::get_if<Text>(&value);
    return text ? std::move(*text) : Text();
}

// What the failure box says: the file or folder that failed and the system's reason,
// or that the installer's own archive is damaged.
Text FailureMessage(const char* opening, const std::string& path, DWORD error) {
    if (error == 0)
        return path.empty() ? ConcatText({"安装失败：安装程序的数据已损坏，请重新下载安装程序。"})
                            : ConcatText({"安装失败：安装程序的数据已损坏（", path.c_str(),
                                          "），请重新下载安装程序。"});
    Text reason = SystemErrorText(error);
    return ConcatText({opening, path.c_str(), "\r\n", reason.get()});
}

// After a failed installation the user is back where a new attempt can start, and
// sees it before the box: what lies behind the box never says the installation went
// through. Whatever the user pressed meanwhile is dropped, so the box waits for an
// answer; the focus goes back where it was.
void ReturnToWelcomePage(Form* w, const char* message, HWND focus) {
    WriteProperty(w, "TransLabel5", TransLabel::kText, "正在安装...0%");
    WriteProperty(w, "ProcessBar1", ProcessBar::kPosition, 0);
    WriteProperty(w, "Tab1", Tab::kFill, false);
    WriteProperty(w, "Tab1", Tab::kCurrentPage, 0);
    if (focus && IsWindow(focus) && IsWindowVisible(focus)) SetFocus(focus);
    DiscardQueuedInput(QueuedInput::KeysAndAllMouse);
    ShowMessageBox(message, kStyleStop, kErrorTitle, w->Hwnd());
}

}  // namespace

EventResult HandleInstall(const Event& event) {
    Form* w = event.window;
    HWND focus = GetFocus();
    {
        Text folder = FolderText(w);
        if (CompareText(folder.get(), "") == 0) {
            ShowMessageBox("请选择安装目录!", kStyleStop, kErrorTitle, w->Hwnd());
            return EventResult::None;
        }
    }
    WriteProperty(w, "Tab1", Tab::kCurrentPage, 1);
    WriteProperty(w, "Tab1", Tab::kFill, true);

    {
        std::wstring staging = StagingPath();
        // An earlier temp.dat, or none, must not be installed in place of ours.
        if (DWORD error = staged.StagePayload(staging, [w] { w->KeepAlive(); })) {
            Text shown = std::move(GbkFromWide(staging).text);
            Text message = FailureMessage("无法写入临时文件 ", TextOrEmpty(shown.get()), error);
            ReturnToWelcomePage(w, message.get(), focus);
            return EventResult::None;
        }
    }

    Text folder = FolderText(w);
    auto* zip = static_cast<Zip*>(w->Find("ZIP1"));
    ExtractFailure failure;
    int result = zip->UnzipOpen(staged.Handle(), TextOrEmpty(folder.get()), &failure);
    if (result == 1) {
        WriteProperty(w, "Tab1", Tab::kCurrentPage, 2);
        finishShownAt = GetTickCount();
        // The finish button lies where the install button was: the second click of
        // a double click on install must not finish at once. A click on the close
        // box still counts.
        DiscardQueuedInput(QueuedInput::ClientMouse);
    } else {
        staged.Release();
        Text message = FailureMessage("安装失败，无法写入 ", failure.path, failure.error);
        ReturnToWelcomePage(w, message.get(), focus);
    }
    return EventResult::None;
}

EventResult HandleProgress(const Event& event) {
    Form* w = event.window;
    EventArgs args = event.args;
    int32_t percent = args.empty() ? 0 : args[0];
    // 100 % is shown like any other value: the finish page waits for the result of
    // the extraction, since a failed run must not look done.
    Text number = IntToText(percent);
    Text status = ConcatText({"正在安装...", number.get(), "%"});
    WriteProperty(w, "TransLabel5", TransLabel::kText, status.get());
    WriteProperty(w, "ProcessBar1", ProcessBar::kPosition, percent);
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
    // The finish page promises a desktop shortcut; only without a desktop folder
    // does the bare name land beside the installer. The folder goes to the save as
    // the system names it, whatever characters it holds. ".lnk" is given here: the
    // name completion would add none to a path with a dot anywhere, such as
    // "C:\Users\john.doe\Desktop".
    wchar_t desktop[MAX_PATH] = {};
    constexpr char kDescription[] = "Orvik Browser 轻巧安全不卡机浏览器";
    DWORD attributes =
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)) &&
                desktop[0]
            ? GetFileAttributesW(desktop)
            : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        CreateShortcutIn(desktop, "Orvik浏览器.lnk", target.get(), kDescription);
    else
        CreateShortcut("Orvik浏览器", target.get(), kDescription);
    EndProcess(0);
}

HandlerTable InstallerHandlers() {
    static constexpr HandlerEntry kHandlers[] = {
        {"HandleInstall", HandleInstall}, {"HandleProgress", HandleProgress},
        {"HandleBrowse", HandleBrowse},   {"HandleHomePageLink", HandleHomePageLink},
        {"HandleFinish", HandleFinish},
    };
    return kHandlers;
}
