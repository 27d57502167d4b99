#include "app/Runtime.h"

#include "base/PhaseClock.h"
#include "base/Resources.h"
#include "window/Form.h"

#include <ole2.h>

#include <algorithm>
#include <memory>

namespace {

// The loaded windows themselves; Runtime().windows lists those still alive.
std::vector<std::unique_ptr<Form>>& OwnedWindows() {
    static std::vector<std::unique_ptr<Form>> windows;
    return windows;
}

// Everything EndProcess does before the process terminates.
void ShutDownRuntime() {
    RuntimeState& rt = Runtime();
    rt.eventsSuspended = true;
    if (rt.oleInitialized) {
        rt.oleInitialized = false;
        OleUninitialize();
    }
}

void SuspendEventsForTheErrorBox() {
    Runtime().eventsSuspended = true;
}

// A loaded window that goes is no longer listed; the last one ends the loop.
void ForgetWindow(Form* window) {
    auto& windows = Runtime().windows;
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    if (windows.empty()) PostQuitMessage(0);
}

}  // namespace

RuntimeState& Runtime() {
    static RuntimeState state;
    return state;
}

std::string_view LoadFormDataResource() {
    std::span<const uint8_t> bytes = ResourceBytes("FORMDATA");
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::wstring ProgramDirectoryOf(const wchar_t* exePath) {
    std::wstring_view path(exePath);
    size_t last = path.rfind(L'\\');
    return last == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, last));
}

bool ResolveHandlers(const FormData& form, HandlerTable handlers, std::string* error) {
    for (const WindowDesc& w : form.windows) {
        for (const BindingDesc& b : w.bindings) {
            if (b.handler.empty()) continue;
            bool found = false;
            for (const HandlerEntry& entry : handlers) found = found || b.handler == entry.name;
            if (!found) {
                if (error) *error = "no handler named " + b.handler;
                return false;
            }
        }
    }
    return true;
}

void InitializeRuntime(std::string_view formBytes, HandlerTable handlers) {
    RuntimeState& rt = Runtime();
    SetRuntimeErrorHooks(SuspendEventsForTheErrorBox, ShutDownRuntime);
    if (!rt.oleInitialized) rt.oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    StartupMark(StartupStep::Ole);

    // Kept as the system names it: a folder whose name GBK cannot hold is staged
    // into like any other.
    wchar_t exePath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exePath, MAX_PATH);
    SetProgramDirectory(ProgramDirectoryOf(exePath));
    HoldProgramFolder(ProgramDirectoryWide());
    // The program folder is one that anybody may write (Downloads): nothing is ever
    // looked for or made relative to it. The system folder is the current one.
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) SetCurrentDirectoryW(system);
    StartupMark(StartupStep::ProgramFolder);

    std::optional<FormData> form = ParseFormData(formBytes, InstallerKinds());
    if (!form || !ResolveHandlers(*form, handlers)) ReportRuntimeError("载入窗口模板数据段出错!", 0);
    rt.formData = std::move(*form);
    rt.handlers = handlers;
    StartupMark(StartupStep::FormData);
}

Form* LoadStartupWindow(const char* windowId) {
    RuntimeState& rt = Runtime();
    const WindowDesc* desc = rt.formData.FindWindowDesc(windowId);
    if (!desc) ReportRuntimeError("载入启动窗口失败", 0);
    auto form = std::make_unique<Form>(
        *desc, FormHost{InstallerKinds(), rt.handlers, &rt.eventsSuspended, ForgetWindow});
    Form* window = form.get();
    OwnedWindows().push_back(std::move(form));
    rt.windows.push_back(window);
    // Controls the first paint does not show are made after it, unless a handler of
    // the created event, which runs before, might want them.
    bool firstPageOnly = !window->FindHandler(nullptr, kEventCreated);
    if (!window->Create(firstPageOnly)) ReportRuntimeError("载入启动窗口失败", 0);
    RaiseEvent(window, nullptr, kEventCreated);
    StartupMark(StartupStep::WindowMade);
    window->Show();
    StartupMark(StartupStep::Shown);
    // The controls the first paint did not need are made once it is on screen, and
    // before the activation hands the focus to a control (which raises its
    // focus-gained event) and handlers can reach them.
    if (!window->CreateLateControls()) ReportRuntimeError("载入启动窗口失败", 0);
    StartupMark(StartupStep::LateControls);
    window->Activate();
    StartupMark(StartupStep::Activated);
    return window;
}

int RunMessageLoop() {
    RuntimeState& rt = Runtime();
    if (rt.windows.empty()) return 0;
    StartupMark(StartupStep::LoopEntered);
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        if (got == -1) return 0;
        bool consumed = false;
        for (Form* window : rt.windows) consumed = consumed || window->PreTranslate(msg);
        if (consumed) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void DiscardQueuedInput(QueuedInput which) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    if (which == QueuedInput::ClientMouse) return;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
           PeekMessageW(&msg, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {
    }
}

EventResult RaiseEvent(Form* window, Control* control, int event, EventArgs args) {
    return window ? window->Raise(control, event, args) : EventResult::None;
}

void EndProcess(int32_t exitCode) {
    ShutDownRuntime();
    ExitProcess(static_cast<UINT>(exitCode));
}
