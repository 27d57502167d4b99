#include "app/Handlers.h"

#include "app/Property.h"
#include "app/Runtime.h"
#include "extract/Zip.h"
#include "payload/Payload.h"
#include "shell/Dialogs.h"
#include "shell/Shortcut.h"
#include "shell/WebPage.h"
#include "window/EditBox.h"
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

Text StagingPath() {
    Text directory = GetProgramDirectory();
    return ConcatText({directory.get(), "\\temp.dat"});
}

Text FolderText(Form* w) {
    PropertyValue value = ReadProperty(w, "EditBox1", EditBox::kText);
    auto* text = std::get_if<Text>(&value);
    return text ? std::move(*text) : Text();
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
        if (staged.Stage(staging.get(), InstallPayload(), [w] { w->KeepAlive(); }) != ERROR_SUCCESS) {
            ReturnToWelcomePage(w, "无法写入临时文件 temp.dat，请从可写入的目录运行安装程序!", focus);
            return EventResult::None;
        }
    }

    Text folder = FolderText(w);
    auto* zip = static_cast<Zip*>(w->Find("ZIP1"));
    int result = zip->UnzipOpen(staged.Handle(), TextOrEmpty(folder.get()));
    if (result == 1) {
        WriteProperty(w, "Tab1", Tab::kCurrentPage, 2);
        // The finish button lies where the install button was: the second click of
        // a double click on install must not finish at once. A click on the close
        // box still counts.
        DiscardQueuedInput(QueuedInput::ClientMouse);
    } else {
        staged.Release();
        ReturnToWelcomePage(w, "安装失败，请确认安装目录可写且浏览器未在运行，然后重试!", focus);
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
    staged.Remove();
    Text folder = FolderText(w);
    Text target = ConcatText({folder.get(), "\\OrvikBrowser.exe"});
    folder.reset();
    // The finish page promises a desktop shortcut; only without a desktop folder
    // does the bare name land beside the installer.
    wchar_t desktop[MAX_PATH] = {};
    Text name;
    GbkConversion desktopText;
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)) &&
        desktop[0])
        desktopText = GbkFromWide(desktop);
    // ".lnk" is given here: the name completion would add none to a path with a
    // dot anywhere, such as "C:\Users\john.doe\Desktop". A desktop folder that
    // GBK cannot name is treated as none.
    if (desktopText.text && desktopText.exact)
        name = ConcatText({desktopText.text.get(), "\\Orvik浏览器.lnk"});
    else
        name = CopyText("Orvik浏览器");
    CreateShortcut(name.get(), target.get(), "Orvik Browser 轻巧安全不卡机浏览器");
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
