#include "shell/WebPage.h"

#include "app/Text.h"

#include <windows.h>
#include <shellapi.h>

void OpenWebPage(const char* address) {
    const char* file = address ? address : DefaultWebAddress;
    // The shell owns any message it shows by a window of that whole title, if there is one.
    HWND owner = FindWindowExW(nullptr, nullptr, nullptr, L"Microsoft Internet Explorer");
    ShellExecuteW(owner, L"open", WideFromGbk(file).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
