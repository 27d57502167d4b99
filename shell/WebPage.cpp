#include "shell/WebPage.h"

#include <windows.h>
#include <shellapi.h>

void OpenWebPage(const char* address) {
    const char* file = address ? address : DefaultWebAddress;
    // The shell owns any message it shows by a window of that whole title, if there is one.
    HWND owner = FindWindowExA(nullptr, nullptr, nullptr, "Microsoft Internet Explorer");
    ShellExecuteA(owner, "open", file, nullptr, nullptr, SW_SHOWNORMAL);
}
