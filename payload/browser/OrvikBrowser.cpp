// The stand-in for the browser that the installer carries: a window titled with the
// product name that loads its five runtime libraries from its own folder and says
// whether all of them loaded.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// WinMain first loads and checks the libraries, then shows the resulting sentence in a static
// control and pumps messages until the window is destroyed. The check runs once, in this list's
// order, and the text is not refreshed afterwards. Each name here is both the file to load and the
// exact answer expected from that library's export.
constexpr const char* kLibraries[] = {"ovnet.dll", "ovgfx.dll", "ovdom.dll", "ovcore.dll", "ovcodec.dll"};

std::string OwnFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // Cuts at the last backslash: "C:\Apps\x.exe" gives "C:\Apps", and LoadLibraries puts the
    // separator back.
    if (char* slash = strrchr(path, '\\')) *slash = '\0';
    return path;
}

std::string LoadLibraries() {
    std::string folder = OwnFolder();
    int loaded = 0;
    std::string missing;
    for (const char* name : kLibraries) {
        std::string path = folder + "\\" + name;
        // Only the library of that full path, never one found elsewhere.
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        using NameFn = const char* (*)();
        auto fn =
            module
                ? reinterpret_cast<NameFn>(reinterpret_cast<void*>(GetProcAddress(module, "OrvikModuleName")))
                : nullptr;
        // A library that did not load or lacks the export leaves `fn` null, which counts as
        // missing, as does a different name.
        if (fn && strcmp(fn(), name) == 0) {
            ++loaded;
        } else {
            // The separator goes before every name but the first: "ovgfx.dll, ovdom.dll".
            missing += missing.empty() ? "" : ", ";
            missing += name;
        }
    }
    char text[512];
    if (missing.empty())
        snprintf(text, sizeof text, "All 5 libraries loaded");
    else
        snprintf(text, sizeof text, "%d of 5 libraries loaded; missing: %s", loaded, missing.c_str());
    return text;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    std::string status = LoadLibraries();
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour used as a class brush must be passed plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "OrvikBrowser";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA("OrvikBrowser", "Orvik Browser", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 480, 200, nullptr, nullptr, instance, nullptr);
    CreateWindowA("STATIC", status.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 60, 440, 24, hwnd, nullptr,
                  instance, nullptr);
    ShowWindow(hwnd, show);
    MSG msg;
    // Zero means WM_QUIT and -1 an error; both end the loop.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
