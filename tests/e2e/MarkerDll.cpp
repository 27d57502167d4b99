// A DLL planted beside a program under test. Loaded, it leaves "NAME.loaded" beside
// itself. Named comctl32.dll it serves the common controls' functions that a program
// imports, from the system's own copy, so a program that takes it goes on working
// and nothing shows but the marker.
#include <windows.h>
#include <commctrl.h>

namespace {

HMODULE SystemComctl() {
    static HMODULE module = [] {
        wchar_t path[MAX_PATH];
        UINT n = GetSystemDirectoryW(path, MAX_PATH);
        lstrcpyW(path + n, L"\\comctl32.dll");
        return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }();
    return module;
}

template <typename Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(SystemComctl(), name)));
}

}  // namespace

extern "C" {

BOOL WINAPI MarkerInitCommonControlsEx(const INITCOMMONCONTROLSEX* classes) {
    auto real = Real<decltype(&InitCommonControlsEx)>("InitCommonControlsEx");
    return real ? real(classes) : FALSE;
}
BOOL WINAPI MarkerSetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data) {
    auto real = Real<decltype(&SetWindowSubclass)>("SetWindowSubclass");
    return real ? real(hwnd, proc, id, data) : FALSE;
}
BOOL WINAPI MarkerRemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) {
    auto real = Real<decltype(&RemoveWindowSubclass)>("RemoveWindowSubclass");
    return real ? real(hwnd, proc, id) : FALSE;
}
LRESULT WINAPI MarkerDefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto real = Real<decltype(&DefSubclassProc)>("DefSubclassProc");
    return real ? real(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 8];
        DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
        lstrcpyW(path + n, L".loaded");
        HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
    return TRUE;
}

}  // extern "C"
