// The installation flow: the five handlers bound to StartupWindow's events.
#pragma once

#include "base/EventResult.h"
#include "base/Text.h"

// The maker's home page, opened by the link on the welcome page.
inline constexpr char HomePageAddress[] = "http://www.vorendalix.com/orvik/";

EventResult HandleInstall(const Event& event);
EventResult HandleProgress(const Event& event);
EventResult HandleBrowse(const Event& event);
EventResult HandleHomePageLink(const Event& event);
EventResult HandleFinish(const Event& event);

// The folder the browser is installed into when the folder chooser gives `chosen`:
// its own "OrvikBrowser" inside it, unless `chosen` already is one ("D:\\" gives
// "D:\\OrvikBrowser"); empty for an empty `chosen`.
Text InstallFolderIn(const char* chosen);

class Form;
// What an earlier run left beside the folder that the window shows at start (a new
// folder never swapped in, an earlier folder set aside) is undone or finished, on a
// thread of its own once the window is on screen; what fails here is told when the
// user installs.
void RecoverEarlierRun(Form* window);
// Returns once that recovery has ended; `window`, when given, answers and repaints
// meanwhile. The install button waits for it before its checks, and the process's
// end (a close) before it ends.
void WaitForRecovery(Form* window);

// The installer's handlers by the names the form data binds.
HandlerTable InstallerHandlers();
