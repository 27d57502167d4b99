// A test program: StartupWindow from the installer's own form data, changed through
// WriteProperty as its arguments say, with handlers that record their events.
//   form_viewer LOG [--flow] [page=N] [fill=0|1] [pos=N] [text=CONTROL:TEXT] [enable=CONTROL:0|1]...
// Without --flow every bound event is appended to LOG as "Handler arg arg...".
// With --flow the installer's own handlers run, and each progress report appends
// the status text that HandleProgress left in TransLabel5.
// Once the message loop runs, the shell commands are carried out in order:
//   msgbox=STYLE:TITLE   ShowMessageBox (TITLE "-": omitted), logs "msgbox RESULT"
//   folder               ChooseFolder, logs "folder PATH" and the window's state after
//   web=ADDRESS, web     OpenWebPage with that address, or with none
//   web-nocom=ADDRESS    OpenWebPage on a thread without COM, where no desktop shell
//                        can be reached; logs "web done" after either
#include "app/Handlers.h"
#include "app/WindowProperty.h"
#include "app/Runtime.h"
#include "shell/Dialogs.h"
#include "tests/RecordingHandlers.h"
#include "shell/WebPage.h"
#include "window/Form.h"
#include "window/ProcessBar.h"
#include "window/Tab.h"
#include "window/TransLabel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE* g_log = nullptr;

void Log(const std::string& line) {
    fprintf(g_log, "%s\n", line.c_str());
    fflush(g_log);
}

EventResult LogEvent(const char* handler, EventArgs args) {
    std::string line = handler;
    for (int32_t a : args) line += " " + std::to_string(a);
    Log(line);
    return EventResult::None;
}

EventResult RecordProgress(const Event& event) {
    HandleProgress(event);
    PropertyValue text = ReadProperty(event.window, "TransLabel5", TransLabel::kText);
    auto* t = std::get_if<Text>(&text);
    Log(std::string("status ") + (t && t->get() ? t->get() : ""));
    return EventResult::None;
}

constexpr HandlerEntry kFlow[] = {{"HandleInstall", HandleInstall},
                                  {"HandleFinish", HandleFinish},
                                  {"HandleBrowse", HandleBrowse},
                                  {"HandleHomePageLink", HandleHomePageLink},
                                  {"HandleProgress", RecordProgress}};

std::vector<std::string> g_commands;

DWORD WINAPI OpenWithoutCom(void* address) {
    OpenWebPage(static_cast<const char*>(address));
    return 0;
}

void CALLBACK RunCommands(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    for (const std::string& c : g_commands) {
        std::string key = c.substr(0, c.find('=')),
                    value = c.find('=') == std::string::npos ? "" : c.substr(c.find('=') + 1);
        if (key == "msgbox") {
            std::string title = value.substr(value.find(':') + 1);
            int style = static_cast<int>(strtol(value.c_str(), nullptr, 0));
            Log("msgbox " +
                std::to_string(ShowMessageBox("text", style, title == "-" ? nullptr : title.c_str())));
        } else if (key == "folder") {
            Text chosen = ChooseFolder("请选择要安装到的目录:", false);
            Log(std::string("folder ") + TextOrEmpty(chosen.get()));
            HWND w = Runtime().windows.front()->Hwnd();
            Log("after enabled=" + std::to_string(IsWindowEnabled(w) ? 1 : 0) +
                " active=" + std::to_string(GetActiveWindow() == w ? 1 : 0));
        } else if (key == "web") {
            OpenWebPage(c.find('=') == std::string::npos ? nullptr : value.c_str());
            Log("web done");
        } else if (key == "web-nocom") {
            HANDLE thread =
                CreateThread(nullptr, 0, OpenWithoutCom, const_cast<char*>(value.c_str()), 0, nullptr);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
            Log("web done");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_log = fopen(argv[1], "ab");
    if (!g_log) return 2;
    bool flow = argc > 2 && strcmp(argv[2], "--flow") == 0;
    InitializeRuntime(LoadFormDataResource(), flow ? HandlerTable(kFlow) : RecordingHandlers<LogEvent>());
    Form* w = LoadStartupWindow();
    for (int i = flow ? 3 : 2; i < argc; ++i) {
        std::string a = argv[i];
        std::string key = a.substr(0, a.find('=')), value = a.substr(a.find('=') + 1);
        if (key == "page") WriteProperty(w, "Tab1", Tab::kCurrentPage, atoi(value.c_str()));
        if (key == "fill") WriteProperty(w, "Tab1", Tab::kFill, value == "1");
        if (key == "pos") WriteProperty(w, "ProcessBar1", ProcessBar::kPosition, atoi(value.c_str()));
        if (key == "text") {
            std::string control = value.substr(0, value.find(':'));
            // A text is the first own property of every kind that has one.
            WriteProperty(w, control.c_str(), kFirstOwnProperty, value.substr(value.find(':') + 1).c_str());
        }
        if (key == "msgbox" || key == "folder" || key == "web" || key == "web-nocom") g_commands.push_back(a);
        if (key == "enable") {
            std::string control = value.substr(0, value.find(':'));
            WriteProperty(w, control.c_str(), kPropDisabled, value.substr(value.find(':') + 1) == "0");
        }
    }
    Log("ready");
    if (!g_commands.empty()) SetTimer(nullptr, 0, 300, RunCommands);
    int code = RunMessageLoop();
    EndProcess(code);
}
