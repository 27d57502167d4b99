// The program's entry: the process is locked down first (DLL search, planted links),
// then the start-up routine runs, then the runtime ends the process with the quit
// message's code.
#include "app/Handlers.h"
#include "app/NoThrow.h"
#include "app/Runtime.h"
#include "base/PhaseClock.h"
#include "base/SystemLibrary.h"
#include "update/Update.h"

#include <windows.h>

namespace {

// One installer at a time on the machine, in any session (a second user's, by fast
// user switching or remote desktop): the target folder is shared. A second start
// brings the running one's window to the front and ends as a closed window does. Any program can hold the
// name, though: a name held without an installer's window to bring forward (waited for a moment, as the first
// installer may still be starting, or runs in another session, whose windows are not found) does not stop
// this one: an installer's recovery leaves the folders of a live one alone all the same. The mutex is held
// until the process ends: its handle is never closed.
#if defined(ORVIK_TEST_OTHER_SESSION)
// The installer built for the tests of two sessions: a running installer's window is
// never found, as one in another session's desktop is not.
HWND RunningInstallerWindow() {
    return nullptr;
}
#else
HWND RunningInstallerWindow() {
    return FindWindowW(L"Install", nullptr);
}
#endif

bool AnotherInstallerRuns() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\OrvikBrowserSetup");
    if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1000; Sleep(20)) {
        if (HWND running = RunningInstallerWindow()) {
            if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
            SetForegroundWindow(running);
            return true;
        }
    }
    return false;
}

}  // namespace

int StartupRoutine() {
    InitializeRuntime(LoadFormDataResource(), InstallerHandlers());
    Form* window = LoadStartupWindow();
    RecoverEarlierRun(window);
    return RunMessageLoop();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    StartupMark(StartupStep::Entered);
    LockDownProcess();
    StartupMark(StartupStep::LockedDown);
    if (AnotherInstallerRuns()) ExitProcess(0);
    StartupMark(StartupStep::SingleInstance);
    InstallAbortReport();
    int exitCode = StartupRoutine();
    // The recovery of an earlier run's leftovers and the earlier installation's
    // removal run on threads of their own; the process ends once they are done (the
    // recovery may hand a folder to a removal).
    WaitForRecovery(nullptr);
    WaitForBackgroundRemovals();
    EndProcess(exitCode);
}
