// The folder chooser and the message box.
#pragma once

#include "base/Text.h"

#include <windows.h>

#include <cstdint>
#include <optional>

// The shell's classic folder dialog (with an edit field); the chosen item's path as
// a new text, empty after a cancel or for an item without a file-system path. The
// program's top-level windows are disabled while it is open and restored after. It
// opens at `startAt`, or at the nearest folder above it that exists; at the desktop
// without one.
Text ChooseFolder(const char* instruction = nullptr, std::optional<bool> includeFiles = std::nullopt,
                  const char* startAt = nullptr);

// A task-modal message box (unless the style is system-modal), owned by `owner`
// when one is given, so that it opens over that window; the caption is "信息："
// when `title` is omitted (null). Returns 0 for OK, 1 Cancel,
// 2 Abort, 3 Retry, 4 Ignore, 5 Yes, 6 No, and 0 for anything else.
int ShowMessageBox(const char* text, std::optional<int32_t> style = std::nullopt, const char* title = nullptr,
                   HWND owner = nullptr);
inline constexpr int kRetryButton = 3;  // what ShowMessageBox returns for Retry
