#include "shell/WebPage.h"

#include "base/Handle.h"
#include "base/Text.h"

#include <windows.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shellapi.h>

namespace {

// The shell of the desktop, as its own process offers it to others: what it runs is
// started by the desktop's process, as the user who runs the desktop.
ComPtr<IShellDispatch2> DesktopShell() {
    ComPtr<IShellWindows> windows;
    if (FAILED(
            CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(windows.put()))))
        return {};
    Variant location;
    location.value.vt = VT_I4;
    location.value.lVal = CSIDL_DESKTOP;
    Variant empty;
    long hwnd = 0;
    ComPtr<IDispatch> desktop;
    if (windows->FindWindowSW(&location.value, &empty.value, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH,
                              desktop.put()) != S_OK ||
        !desktop)
        return {};
    ComPtr<IServiceProvider> services;
    if (FAILED(desktop->QueryInterface(IID_PPV_ARGS(services.put())))) return {};
    ComPtr<IShellBrowser> browser;
    if (FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(browser.put())))) return {};
    ComPtr<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.put())) || !view) return {};
    ComPtr<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(background.put())))) return {};
    ComPtr<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(IID_PPV_ARGS(folderView.put())))) return {};
    ComPtr<IDispatch> application;
    if (FAILED(folderView->get_Application(application.put())) || !application) return {};
    ComPtr<IShellDispatch2> shell;
    if (FAILED(application->QueryInterface(IID_PPV_ARGS(shell.put())))) return {};
    return shell;
}

bool OpenThroughDesktop(const std::wstring& address) {
    ComPtr<IShellDispatch2> shell = DesktopShell();
    if (!shell) return false;
    Bstr file(address.c_str());
    Variant arguments;
    Variant directory;
    Variant verb;
    verb.value.vt = VT_BSTR;
    verb.value.bstrVal = AllocateBstr(L"open");
    Variant show;
    show.value.vt = VT_I4;
    show.value.lVal = SW_SHOWNORMAL;
    return SUCCEEDED(
        shell->ShellExecute(file.value, arguments.value, directory.value, verb.value, show.value));
}

}  // namespace

void OpenWebPage(const char* address) {
    std::wstring file = WideFromGbk(address ? address : DefaultWebAddress);
    // The installer runs with administrator rights, and a browser that it started
    // would have them too: the desktop's own process opens the page, as the user.
    // When no desktop shell answers (a program of the user can end it), nothing
    // opens: a shell call from here would start the browser with those rights, from
    // a handler that the user's own registry classes name.
    OpenThroughDesktop(file);
}
