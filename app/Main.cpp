// The program's entry: the DLL search is locked down first, then the start-up routine
// runs, then the runtime ends the process with the quit message's code.
#include "app/Handlers.h"
#include "app/Runtime.h"

#include <windows.h>
#include <commctrl.h>

namespace {

// The installer usually starts from a downloads folder, where anyone may have left a
// DLL; only the system folder is searched. On Vista the call breaks the shell link
// object, so it is skipped there.
void RestrictDllSearch() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{sizeof version};
    if (auto get = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion"))))
        get(&version);
    if (version.dwMajorVersion == 6 && version.dwMinorVersion == 0) return;
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
    if (set) set(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
}

void EndRoutine() {}

}  // namespace

void InstallAbortReport();

namespace {}  // namespace

int StartupRoutine() {
    InitializeRuntime(LoadFormDataResource(), InstallerHandlers());
    Runtime().endRoutine = EndRoutine;
    LoadStartupWindow();
    return RunMessageLoop();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    InstallAbortReport();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    int exitCode = StartupRoutine();
    EndProcess(exitCode);
}
