// The bare window of the start-up benchmark: what any installer's first window
// must do at least. It loads the system libraries setup.exe uses (common controls,
// OLE, the shell, which setup.exe itself loads only when it first needs it), creates
// one window of the same size at the same place and paints Chinese text in two fonts.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>

namespace {

HFONT g_title, g_text;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT logo{16, 16, 68, 68};
        HBRUSH orange = CreateSolidBrush(RGB(0xF7, 0x8C, 0x1E));
        FillRect(dc, &logo, orange);
        DeleteObject(orange);
        SetBkMode(dc, TRANSPARENT);
        SelectObject(dc, g_title);
        TextOutW(dc, 80, 16, L"OrvikBrowser", 12);
        SelectObject(dc, g_text);
        TextOutW(dc, 80, 44, L"轻巧安全不卡机的浏览器", 11);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    OleInitialize(nullptr);
    SHGetFileInfoW(L".", 0, nullptr, 0, 0);  // the shell library, as setup.exe has it loaded
    g_title = CreateFontW(-22, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, nullptr);
    g_text = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, nullptr);
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"BareInstall";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, L"BareInstall", L"Bare 安装", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 50,
                                50, 513, 243, nullptr, nullptr, instance, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    OleUninitialize();
    return 0;
}
