// The form viewer (a test program showing StartupWindow from the installer's form
// data with recording handlers) started and read from the driver.
#pragma once

#include "tests/e2e/Installer.h"

#include <fstream>
#include <sstream>

namespace e2e {

class Viewer {
   public:
    bool Start(const std::string& folder, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}, const std::string& exe = "form_viewer.exe") {
        log_ = folder + "\\events.log";
        DeleteFileA(log_.c_str());
        std::string line = "\"" + log_ + "\"";
        for (const std::string& a : args) line += " \"" + a + "\"";
        if (!process_.Start(BuildFolder() + "\\" + exe, folder, env, line)) return false;
        // A start may take long while other prefixes boot beside this one: the waits
        // are for the window and its "ready", so a longer deadline costs nothing.
        constexpr DWORD kStartMs = 30000;
        window_ = process_.WaitWindow("Install", nullptr, kStartMs);
        if (!window_ || !WaitFor([&] { return Log().find("ready") != std::string::npos; }, kStartMs))
            return false;
        return BringToFront(process_, window_, kStartMs);
    }
    std::string Log() const {
        std::ifstream in(log_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // The recorded lines after "ready".
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        std::istringstream in(Log());
        std::string line;
        bool after = false;
        while (std::getline(in, line)) {
            if (after) lines.push_back(line);
            after = after || line == "ready";
        }
        return lines;
    }
    HWND Window() const { return window_; }
    Process& Proc() { return process_; }
    COLORREF Pixel(int x, int y) const { return ClientPixel(window_, x, y); }
    POINT At(int x, int y) const { return ClientToScreenPoint(window_, x, y); }

   private:
    Process process_;
    HWND window_ = nullptr;
    std::string log_;
};

}  // namespace e2e
