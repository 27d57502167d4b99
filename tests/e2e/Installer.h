// A copy of an installer build started from a scratch folder of its own, with the
// helpers that find StartupWindow's parts on screen.
#pragma once

#include "tests/e2e/Driver.h"

#include <gtest/gtest.h>

namespace e2e {

// The installer built around the stand-in browser, whatever payload the product
// setup.exe carries (make PAYLOAD=...).
inline constexpr const char* kStandInSetup = "setup_standin.exe";

class InstallerRun {
   public:
    // Copies `exeName` (from the build folder) into `folder` as setup.exe and starts it.
    bool Start(const std::string& exeName, const std::string& folder,
               const std::vector<std::string>& env = {});
    HWND Window() const { return window_; }
    Process& Proc() { return process_; }
    const std::string& Folder() const { return folder_; }

    // A point of the window's client area on screen, and a click there.
    POINT At(int x, int y) const { return ClientToScreenPoint(window_, x, y); }
    void ClickClient(int x, int y) const;
    COLORREF Pixel(int x, int y) const { return ClientPixel(window_, x, y); }
    // The control whose window lies at that client point.
    HWND ControlAt(int x, int y) const { return ChildAt(window_, x, y); }
    // The close box on screen, found by asking the window where it is; empty when
    // none is found.
    RECT CloseBox() const;
    // Clicks the close box.
    bool ClickCloseBox() const;

   private:
    Process process_;
    HWND window_ = nullptr;
    std::string folder_;
};

}  // namespace e2e
