// The common controls (comctl32), loaded from the system folder at run time: the DLL
// is not one of the system's known DLLs, so a static import would be looked for
// beside the installer first and a planted copy would run with its rights.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace comctl {

// Loads the DLL once and registers the progress bar's class; false when the system
// folder has no usable comctl32.
bool Load();

BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data);
BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id);
LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace comctl
