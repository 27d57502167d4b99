// The program's entry: the process is locked down first (DLL search, planted links),
// then the start-up routine runs, then the runtime ends the process with the quit
// message's code.
#include "app/Handlers.h"
#include "app/Runtime.h"
#include "app/SystemLibrary.h"

#include <windows.h>

void InstallAbortReport();

namespace {

void EndRoutine() {}

}  // namespace

int StartupRoutine() {
    InitializeRuntime(LoadFormDataResource(), InstallerHandlers());
    Runtime().endRoutine = EndRoutine;
    LoadStartupWindow();
    return RunMessageLoop();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    LockDownProcess();
    InstallAbortReport();
    int exitCode = StartupRoutine();
    EndProcess(exitCode);
}
