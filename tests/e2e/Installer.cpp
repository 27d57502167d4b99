#include "tests/e2e/Installer.h"

namespace e2e {

bool InstallerRun::Start(const std::string& exeName, const std::string& folder,
                         const std::vector<std::string>& env) {
    folder_ = folder;
    // A bare name comes from the build folder; a full path (with a drive) as it is.
    std::string source = exeName.find(':') != std::string::npos ? exeName : BuildFolder() + "\\" + exeName;
    if (!CopyInto(source, folder, "setup.exe")) return false;
    if (!process_.Start(folder + "\\setup.exe", folder, env)) return false;
    window_ = process_.WaitWindow("Install");
    if (window_) {
        SetForegroundWindow(window_);
        // Shown, in front and waiting for input: ready for a person's first click.
        WaitFor([&] { return GetForegroundWindow() == window_ && IsWindowVisible(window_); });
        WaitInputTaken(process_);
    }
    return window_ != nullptr;
}

void InstallerRun::ClickClient(int x, int y) const {
    POINT p = At(x, y);
    ClickAt(p.x, p.y);
}

bool InstallerRun::ClickCloseBox() const {
    RECT r;
    GetWindowRect(window_, &r);
    for (int y = r.top + 2; y < r.top + 40; y += 2) {
        for (int x = r.right - 2; x > r.right - 80; x -= 2) {
            LRESULT hit = SendMessageA(window_, WM_NCHITTEST, 0, MAKELPARAM(x, y));
            if (hit == HTCLOSE) {
                ClickAt(x - 3, y + 2);
                return true;
            }
        }
    }
    return false;
}

}  // namespace e2e
