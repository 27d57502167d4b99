/*
 * Binds the comctl32 functions at run time and forwards calls to them. The first call to any
 * wrapper, or to Load, fills one table that the rest share; when loading failed, the wrappers fall
 * back to a plain answer and do not call through null pointers.
 */
#include "window/CommonControls.h"

#include "base/SystemLibrary.h"

namespace comctl {
namespace {

struct Functions {
    decltype(&::SetWindowSubclass) setSubclass = nullptr;
    decltype(&::RemoveWindowSubclass) removeSubclass = nullptr;
    decltype(&::DefSubclassProc) defSubclassProc = nullptr;
    bool loaded = false;
};

// Filled once; a failure is kept and not retried.
const Functions& Table() {
    static const Functions functions = [] {
        Functions f;
        HMODULE module = LoadSystemLibrary(L"comctl32.dll");
        if (!module) return f;
        auto init = FunctionOf<decltype(&::InitCommonControlsEx)>(module, "InitCommonControlsEx");
        f.setSubclass = FunctionOf<decltype(&::SetWindowSubclass)>(module, "SetWindowSubclass");
        f.removeSubclass = FunctionOf<decltype(&::RemoveWindowSubclass)>(module, "RemoveWindowSubclass");
        f.defSubclassProc = FunctionOf<decltype(&::DefSubclassProc)>(module, "DefSubclassProc");
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        // All or nothing: the order of the tests calls `init` only once every function was found,
        // and `loaded` stays false if registering the classes fails.
        f.loaded = init && f.setSubclass && f.removeSubclass && f.defSubclassProc && init(&classes);
        return f;
    }();
    return functions;
}

}  // namespace

bool Load() {
    return Table().loaded;
}

BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data) {
    const Functions& f = Table();
    return f.loaded ? f.setSubclass(hwnd, proc, id, data) : FALSE;
}

BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) {
    const Functions& f = Table();
    return f.loaded ? f.removeSubclass(hwnd, proc, id) : FALSE;
}

// Without the library no subclass can have been set through these wrappers, so default processing
// is what remains.
LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const Functions& f = Table();
    return f.loaded ? f.defSubclassProc(hwnd, msg, wParam, lParam)
                    : DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace comctl
