// A copy of an installer build started from a scratch folder of its own, with the
// helpers that find StartupWindow's parts on screen.
#pragma once

#include "tests/e2e/Driver.h"

#include <gtest/gtest.h>

namespace e2e {

// The installer built around the stand-in browser, whatever payload the product
// setup.exe carries (make PAYLOAD=...).
inline constexpr const char* kStandInSetup = "setup_standin.exe";

// The failure box's text for a file or folder and the system's error code, as the
// installer says it: `opening`, the path, then the system's own text for the code
// (in Chinese where the system has it; Wine's texts differ from Windows'). In the
// code page of the system the test runs under, and as UTF-16.
std::string FailureText(const std::string& opening, const std::string& path, DWORD code);
std::wstring FailureTextW(const std::wstring& opening, const std::wstring& path, DWORD code);
// The failure box's text for a damaged archive, found at `entry`.
std::string DamagedText(const std::string& entry);

class InstallerRun {
   public:
    // Copies `exeName` (from the build folder) into `folder` as setup.exe and starts it.
    bool Start(const std::string& exeName, const std::string& folder,
               const std::vector<std::string>& env = {});
    // The same into a folder named as the system has it (one the driver's code page
    // cannot name).
    bool Start(const std::string& exeName, const std::wstring& folder, const std::vector<std::string>& env);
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
    // Once the finish page shows, clicks its finish button as a person does who
    // reads the page first: past the double-click time (a press sooner is taken for
    // the second click of a double click on install and does nothing). False when
    // the finish page did not come.
    bool ClickFinish(DWORD timeoutMs = 30000);

   private:
    bool Started();
    Process process_;
    HWND window_ = nullptr;
    HWND installButton_ = nullptr;
    std::string folder_;
};

}  // namespace e2e
