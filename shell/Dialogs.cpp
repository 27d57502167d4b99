#include "shell/Dialogs.h"

#include "base/Handle.h"
#include "base/SystemLibrary.h"
#include "base/Text.h"

#include <shlobj.h>

#include <vector>

namespace {

struct DisabledWindow {
    HWND hwnd;
    bool wasEnabled;
};

BOOL CALLBACK CollectTopLevel(HWND h, LPARAM list) {
    if (!GetParent(h) && IsWindowVisible(h))
        reinterpret_cast<std::vector<DisabledWindow>*>(list)->push_back({h, IsWindowEnabled(h) != FALSE});
    return TRUE;
}

// A dialog without an owner, or one the system ends, leaves no window of ours
// active: the windows that were in front and active get that back, and the focus
// goes back to `focus` when one is given.
void RestoreActivation(HWND foreground, HWND active, HWND focus) {
    if (foreground && IsWindow(foreground)) SetForegroundWindow(foreground);
    if (!active || !IsWindow(active)) return;
    SetActiveWindow(active);
    if (focus && IsWindow(focus) && IsWindowVisible(focus) && IsWindowEnabled(focus)) SetFocus(focus);
}

// The folder the dialog opens at: `start`, or the nearest folder above it that
// exists; empty when none does.
std::wstring ExistingFolderAt(std::wstring start) {
    for (;;) {
        DWORD attributes = GetFileAttributesW(start.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return start;
        size_t cut = start.find_last_of(L'\\');
        // Nothing above it: a relative name, or a root that is not there.
        if (cut == std::wstring::npos || cut + 1 == start.size()) return std::wstring();
        // "C:\\x" goes up to the root "C:\\", which keeps its separator.
        start.resize(cut > 0 && start[cut - 1] == L':' ? cut + 1 : cut);
    }
}

int CALLBACK SelectStartFolder(HWND dialog, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED && data) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

// The button number of a MessageBoxW result.
int MessageBoxResultToButton(int systemResult) {
    switch (systemResult) {
        case IDOK: return 0;
        case IDCANCEL: return 1;
        case IDABORT: return 2;
        case IDRETRY: return 3;
        case IDIGNORE: return 4;
        case IDYES: return 5;
        case IDNO: return 6;
    }
    return 0;
}

}  // namespace

Text ChooseFolder(const char* instruction, std::optional<bool> includeFiles, const char* startAt) {
    wchar_t displayName[MAX_PATH] = {};
    HWND active = GetActiveWindow();
    if (active && !IsWindow(active)) active = nullptr;
    HWND foreground = GetForegroundWindow();

    // The dialog's own loop would still let the program's windows take input: its
    // top-level windows (all on this one thread) are disabled meanwhile.
    std::vector<DisabledWindow> disabled;
    EnumThreadWindows(GetCurrentThreadId(), CollectTopLevel, reinterpret_cast<LPARAM>(&disabled));
    for (const DisabledWindow& d : disabled) EnableWindow(d.hwnd, FALSE);

    std::wstring title = WideFromGbk(instruction);
    BROWSEINFOW info{};
    info.hwndOwner = active;
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = instruction ? title.c_str() : nullptr;
    info.ulFlags = BIF_EDITBOX | (includeFiles.value_or(false) ? BIF_BROWSEINCLUDEFILES : 0);
    std::wstring start = IsEmptyText(startAt) ? std::wstring() : ExistingFolderAt(WideFromGbk(startAt));
    if (!start.empty()) {
        info.lpfn = SelectStartFolder;
        info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    }
    static const auto browse =
        SystemFunction<decltype(&SHBrowseForFolderW)>(L"shell32.dll", "SHBrowseForFolderW");
    static const auto pathOf =
        SystemFunction<decltype(&SHGetPathFromIDListW)>(L"shell32.dll", "SHGetPathFromIDListW");
    UniqueItemIdList item(browse && pathOf ? browse(&info) : nullptr);

    // Restored before the outcome is looked at, each only while it is still a window.
    for (const DisabledWindow& d : disabled)
        if (IsWindow(d.hwnd)) EnableWindow(d.hwnd, d.wasEnabled);
    RestoreActivation(foreground, active, nullptr);

    if (!item) return Text();
    wchar_t path[MAX_PATH] = {};
    if (!pathOf(item.get(), path) || !path[0]) return Text();
    // A character that GBK cannot hold stands as "?": such a folder text names no
    // folder, so the installation into it fails and is told, never goes elsewhere.
    return std::move(GbkFromWide(path).text);
}

int ShowMessageBox(const char* text, std::optional<int32_t> style, const char* title, HWND owner) {
    UINT flags = static_cast<UINT>(style.value_or(0));
    if (!(flags & MB_SYSTEMMODAL)) flags |= MB_TASKMODAL;
    HWND active = GetActiveWindow();
    HWND focus = GetFocus();
    int result = MessageBoxW(owner && IsWindow(owner) ? owner : nullptr, WideFromGbk(text).c_str(),
                             WideFromGbk(title ? title : "信息：").c_str(), flags);
    RestoreActivation(active, active, focus);
    return MessageBoxResultToButton(result);
}
