#include "app/Handlers.h"

#include "app/WindowProperty.h"
#include "app/Runtime.h"
#include "app/Zip.h"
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

constexpr int kStyleStop = 16;  // stop icon, OK button
constexpr char kErrorTitle[] = "安装错误";

// The staged archive, held open from the install button until the finish button
// removes it through the same handle; a failed installation lets it go.
StagingFile staged;
// When the finish page appeared (GetTickCount, the clock of message times).
DWORD finishShownAt = 0;

Text StagingPath() {
    Text directory = GetProgramDirectory();
    return ConcatText({directory.get(), "\\temp.dat"});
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
    ShowMessageBox(message, kStyleStop, kErrorTitle);
}

}  // namespace

EventResult HandleInstall(const Event& event) {
    Form* w = event.window;
    HWND focus = GetFocus();
    {
        Text folder = FolderText(w);
        if (CompareText(folder.get(), "") == 0) {
            ShowMessageBox("请选择安装目录!", kStyleStop, kErrorTitle);
            return EventResult::None;
        }
    }
    WriteProperty(w, "Tab1", Tab::kCurrentPage, 1);
    WriteProperty(w, "Tab1", Tab::kFill, true);

    {
        Text staging = StagingPath();
        // An earlier temp.dat, or none, must not be installed in place of ours.
        if (DWORD error = staged.StagePayload(staging.get(), [w] { w->KeepAlive(); })) {
            Text message = FailureMessage("无法写入临时文件 ", staging.get(), error);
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
    if (percent == 100) {
        WriteProperty(w, "TransLabel5", TransLabel::kText, "正在安装...100%");
        WriteProperty(w, "ProcessBar1", ProcessBar::kPosition, 100);
        // The finish page waits for Unzip's result: a failed run must not look done.
        return EventResult::None;
    }
    Text number = IntToText(percent);
    Text status = ConcatText({"正在安装...", number.get(), "%"});
    WriteProperty(w, "TransLabel5", TransLabel::kText, status.get());
    WriteProperty(w, "ProcessBar1", ProcessBar::kPosition, percent);
    return EventResult::None;
}

EventResult HandleBrowse(const Event& event) {
    Text chosen = ChooseFolder("请选择要安装到的目录:", false);
    WriteProperty(event.window, "EditBox1", EditBox::kText, TextOrEmpty(chosen.get()));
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
