// The text of every failure box of the installer, composed by one rule, one line
// each: "安装失败：" with what could not be done and where; why, in words the user
// knows; the system's own text where it says more than that (never a bare error
// number); what to do; and "原有的安装没有改动。" when an earlier installation is there
// and untouched.
#pragma once

#include "base/Text.h"

#include <windows.h>

#include <string>

struct FailureBox {
    std::string what;   // what could not be done, before the path: "无法写入 "
    std::wstring path;  // where; none for a failure of no one place
    Text cause;         // why, in the user's words; none: the system's text says why
    DWORD error = 0;    // the system's error, told after the cause when `systemAdds`
    bool systemAdds = true;
    const char* advice = nullptr;  // what to do
    bool earlierKept = false;      // an earlier installation is there, as it was
};

Text FailureBoxText(const FailureBox& box);

// A file or folder of the installation that could not be made or written: a missing
// drive, a file where a folder must go, a character Windows refuses, a full disk, a
// file in use, told as such; anything else with the system's text.
FailureBox WriteFailure(const std::wstring& path, DWORD error);
// The staging file beside the installer that could not be made or written.
FailureBox StagingFailure(const std::wstring& path, DWORD error);
// The installer's own data that could not be read from `path` (the installer, or
// the file its archive is staged in): the disk gave no bytes, which is no damage.
FailureBox ReadFailure(const std::wstring& path, DWORD error);
// The installer's archive, whose bytes disagree with themselves at `entry` (empty:
// its directory).
FailureBox DamageFailure(const char* entry);

// The box of a shortcut `link` that could not be made (the last error `error`):
// the browser is installed, and where to start it from, `browser`.
Text ShortcutFailureText(const std::wstring& link, const char* browser, DWORD error);
