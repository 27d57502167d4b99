// The installation flow: the five handlers bound to StartupWindow's events.
#pragma once

#include "app/EventResult.h"

// The maker's home page, opened by the link on the welcome page.
inline constexpr char HomePageAddress[] = "http://www.vorendalix.com/orvik/";

EventResult HandleInstall(EventArgs args);
EventResult HandleProgress(EventArgs args);
EventResult HandleBrowse(EventArgs args);
EventResult HandleHomePageLink(EventArgs args);
EventResult HandleFinish(EventArgs args);

// The installer's handlers by the names the form data binds.
HandlerTable InstallerHandlers();
