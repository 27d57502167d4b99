#include "tests/e2e/Installer.h"

#include <algorithm>
#include <climits>

namespace e2e {

bool InstallerRun::Start(const std::string& exeName, const std::string& folder,
                         const std::vector<std::string>& env) {
    folder_ = folder;
    // A bare name comes from the build folder; a full path (with a drive) as it is.
    std::string source = exeName.find(':') != std::string::npos ? exeName : BuildFolder() + "\\" + exeName;
    if (!CopyInto(source, folder, "setup.exe")) return false;
    if (!process_.Start(folder + "\\setup.exe", folder, env)) return false;
    window_ = process_.WaitWindow("Install");
    if (window_) BringToFront(process_, window_);
    return window_ != nullptr;
}

void InstallerRun::ClickClient(int x, int y) const {
    POINT p = At(x, y);
    ClickAt(p.x, p.y);
}

RECT InstallerRun::CloseBox() const {
    RECT r;
    GetWindowRect(window_, &r);
    RECT box{LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
    for (int y = r.top; y < r.top + 40; ++y)
        for (int x = r.right - 80; x < r.right; ++x)
            if (SendMessageA(window_, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1), box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box.left < box.right ? box : RECT{};
}

bool InstallerRun::ClickCloseBox() const {
    RECT box = CloseBox();
    if (IsRectEmpty(&box)) return false;
    ClickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    return true;
}

}  // namespace e2e
