// The process-wide runtime state and the spine of the process: start-up, the message
// loop, event dispatch and the two ways out (EndProcess, ReportRuntimeError).
#pragma once

#include "base/EventResult.h"
#include "base/Process.h"
#include "base/RuntimeError.h"
#include "base/Text.h"
#include "window/Control.h"
#include "window/FormData.h"

#include <windows.h>

#include <string>
#include <vector>

class Form;
class Control;

struct RuntimeState {
    std::vector<Form*> windows;  // loaded windows, in load order
    bool eventsSuspended = false;
    bool oleInitialized = false;
    FormData formData;
    HandlerTable handlers;
};

RuntimeState& Runtime();

// Where the form data comes from: the executable's resources (mapped for as long as the
// process runs), or text handed in by a test.
std::string_view LoadFormDataResource();

// Splits an executable path, as the system names it, at its last backslash:
// "C:\Setup\setup.exe" gives "C:\Setup", "C:\setup.exe" gives "C:".
std::wstring ProgramDirectoryOf(const wchar_t* exePath);

// The start of the runtime: the runtime error box's hooks, OLE, the program directory
// (made the current directory), the form data and its handlers. Reports a runtime
// error when the form data is bad or names a handler that `handlers` lacks.
void InitializeRuntime(std::string_view formBytes, HandlerTable handlers);

// Resolves the form data's handler names against `handlers`; false when a name is unknown.
bool ResolveHandlers(const FormData& form, HandlerTable handlers, std::string* error = nullptr);

Form* LoadStartupWindow(const char* windowId = "StartupWindow");
int RunMessageLoop();
EventResult RaiseEvent(Form* window, Control* control, int event, EventArgs args = {});
[[noreturn]] void EndProcess(int32_t exitCode);

// Drops the input that waits in the thread's queue: keys, and mouse input in client
// areas and, when asked, in the frames (title bar, close box) too. Input reaches a
// handler's window only after the handler returns; what the user pressed while a
// long handler ran must not answer a box or press a button that was not there.
enum class QueuedInput { ClientMouse, KeysAndAllMouse };
void DiscardQueuedInput(QueuedInput which);

// The kinds of control this installer's windows are made of (app/ControlKinds.cpp).
std::span<const KindInfo* const> InstallerKinds();

// The whole start-up routine: the program's entry after the C runtime is up.
int StartupRoutine();
