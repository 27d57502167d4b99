// The installation flow: the five handlers bound to StartupWindow's events.
#pragma once

#include "base/EventResult.h"

// The maker's home page, opened by the link on the welcome page.
inline constexpr char HomePageAddress[] = "http://www.vorendalix.com/orvik/";

EventResult HandleInstall(const Event& event);
EventResult HandleProgress(const Event& event);
EventResult HandleBrowse(const Event& event);
EventResult HandleHomePageLink(const Event& event);
EventResult HandleFinish(const Event& event);

// The installer's handlers by the names the form data binds.
HandlerTable InstallerHandlers();
