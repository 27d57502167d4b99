// A copy of an installer build started from a scratch folder of its own, with the
// helpers that find StartupWindow's parts on screen.
#pragma once

#include "tests/e2e/Driver.h"

#include <gtest/gtest.h>

namespace e2e {

// The installer built around the stand-in browser, whatever payload the product
// setup.exe carries (make PAYLOAD=...).
inline constexpr const char* kStandInSetup = "setup_standin.exe";

// The system's own text for an error code, as the installer tells it (in Chinese
// where the system has it; Wine's texts differ from Windows'), in the code page of
// the system the test runs under, and as UTF-16.
std::string SystemText(DWORD code);
std::wstring SystemTextW(DWORD code);
// A box's text from its lines.
std::string BoxText(const std::vector<std::string>& lines);
// What a failure box advises when it knows no more than the system says.
inline constexpr const char* kChooseAnother = "请选择另一个安装目录后重试。";
inline constexpr const char* kCopySetup = "请把 setup.exe 复制到一个可以写入的文件夹（例如桌面）后再运行。";
// The failure box of a file or folder that the system's error alone explains:
// "安装失败：", `what`, the path, the system's text, then `advice`.
std::string FailureText(const std::string& what, const std::string& path, DWORD code,
                        const std::string& advice = kChooseAnother);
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
    // Starts the setup.exe that lies in `folder` already (one that cannot be written).
    bool StartThere(const std::string& folder, const std::vector<std::string>& env = {});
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
