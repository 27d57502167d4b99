// The code page of every text of the installer, named, never the system's own.
#pragma once

#include <windows.h>

constexpr UINT kTextCodePage = 936;
