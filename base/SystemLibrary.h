// DLLs from the system folder only. The installer runs with administrator rights from
// a folder that anybody may write (Downloads, the desktop), so no DLL is ever taken
// from the folder it lies in: it imports only the system's known DLLs, which the
// loader always takes from the system folder, and loads every other DLL here.
#pragma once

#include <windows.h>
#include <oleauto.h>

// At the very start, before any DLL is loaded: later loads by bare name search the
// system folder only. Where the system cannot be told so (Windows 7 without update
// KB2533623, Vista), a box names the update and the process ends with exit code 1.
// Links that an ordinary user planted are not followed where the system offers that.
void LockDownProcess();

// `name` (a bare file name such as L"comctl32.dll") from the system folder, never
// from the program's own; null when it is not there. The module stays loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// A function of a loaded module as a typed pointer (a function that a newer system
// has and an older one lacks is reached so); null when the module or the function
// is missing.
template <typename Fn>
Fn FunctionOf(HMODULE module, const char* function) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, function))) : nullptr;
}

// A function of a system DLL that the installer does not import, from the system
// folder: the shell's (shell32, and the shlwapi it brings) and OLE automation's are
// loaded when first needed, not by the loader before the window's first paint (3 ms
// of the start under Wine). Null when the DLL or the function is missing. Callers
// keep it in a static: each call loads the DLL once more.
template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* function) {
    return FunctionOf<Fn>(LoadSystemLibrary(library), function);
}

// OLE automation's strings and variants, through SystemFunction.
BSTR AllocateBstr(const wchar_t* text);
void FreeBstr(BSTR text);
void InitVariant(VARIANT& value);
void ClearVariant(VARIANT& value);
