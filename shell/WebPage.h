// Handing a web address to the shell's "open".
#pragma once

// The address used when none is given: a bare host name without scheme.
inline constexpr char DefaultWebAddress[] = "www.vorendalix.com";

// Opens `address` (DefaultWebAddress when null; an empty one is handed on as it is)
// in the default web browser, through the desktop's shell (so that it runs as the
// user); nothing opens when no desktop shell answers. Reports nothing.
void OpenWebPage(const char* address = nullptr);
