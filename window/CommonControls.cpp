#include "window/CommonControls.h"

#include "base/SystemLibrary.h"

#include <windows.h>
#include <commctrl.h>

namespace comctl {

bool Load() {
    static const bool loaded = [] {
        HMODULE module = LoadSystemLibrary(L"comctl32.dll");
        if (!module) return false;
        auto init = FunctionOf<decltype(&::InitCommonControlsEx)>(module, "InitCommonControlsEx");
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
        return init && init(&classes);
    }();
    return loaded;
}

}  // namespace comctl
