// A program that imports comctl32 statically, which the installer must not: planted
// DLLs beside it show that a test's planting would catch such an import.
#include <windows.h>
#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&classes) ? 0 : 1;
}
