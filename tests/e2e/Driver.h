// The end-to-end test driver: starts programs under test, finds their windows and
// acts on them as a person would, with real pointer moves, clicks and keys
// (SendInput), and looks at what a person would see (texts, pixels, files, the
// exit code).
#pragma once

#include "tests/TestFiles.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The folder that holds the programs under test (the driver's own folder).
std::string BuildFolder();
// A fresh, empty scratch folder on drive C: for one test.
std::string ScratchFolder(const std::string& name);
using testfiles::FileExists;
using testfiles::ReadFileBytes;
using testfiles::RemoveTree;
using testfiles::WriteFileBytes;
bool CopyInto(const std::string& file, const std::string& folder, const std::string& as = {});

// Waits until `ready` holds or the time is up.
bool WaitFor(const std::function<bool()>& ready, DWORD timeoutMs = 10000);

class Process {
   public:
    // Starts `exe` with `folder` as its working folder; extra environment entries
    // (NAME=VALUE) are added to the driver's own.
    bool Start(const std::string& exe, const std::string& folder,
               const std::vector<std::string>& extraEnv = {}, const std::string& args = {});
    // The same for names as the system has them (characters the driver's code page
    // cannot hold).
    bool Start(const std::wstring& exe, const std::wstring& folder, const std::vector<std::string>& extraEnv);
    ~Process();
    // The process's top-level window of class `cls` (and title, when given).
    HWND WaitWindow(const char* cls, const char* title = nullptr, DWORD timeoutMs = 15000) const;
    // The exit code, or STILL_ACTIVE when it did not end in time.
    DWORD WaitExit(DWORD timeoutMs = 10000);
    bool Running() const;
    DWORD Id() const { return info_.dwProcessId; }
    void Kill();
    HANDLE Handle() const { return info_.hProcess; }

   private:
    PROCESS_INFORMATION info_{};
};

// Pointer and keyboard on the shared desktop: pointer moves with the X pointer
// (xdotool), presses and keys through SendInput. A click and the keys return once
// the window they reached has taken them.
void MoveTo(int x, int y);
void LeftDown();
void LeftUp();
void ClickAt(int x, int y);
void PressKey(WORD vk);
void PressKeys(std::initializer_list<WORD> chord);  // e.g. {VK_MENU, VK_F4}
void TypeText(const std::string& ascii);
// Real X input on the test's display: runs xdotool with these arguments (for example
// "mousemove 400 300 click --repeat 2 1") and waits until it has sent them all. While
// the program under test is busy, Wine places SendInput clicks at the last pointer
// position it processed; X input lands where it is sent.
bool XInput(const std::string& xdotoolArgs);
using testfiles::RunUnix;
using testfiles::UnixPath;
// Moves the real pointer there and waits until Wine has seen it arrive, so that
// the clicks that follow land there and not at the pointer's old place.
bool XMoveTo(POINT screen);
// Waits until the process has taken the input queued for it and waits for more (as
// far as Wine can tell: see the definition).
bool WaitInputTaken(const Process& process, DWORD timeoutMs = 10000);
// Brings the process's window to the front and waits until it is there, shown and
// has taken what was queued for it: ready for a person's first click.
bool BringToFront(const Process& process, HWND window, DWORD timeoutMs = 10000);
// Waits until the thread of another process's `window` has taken and handled the
// input and messages queued for it so far (true at once when the window is gone).
bool WaitQueueTaken(HWND window, DWORD timeoutMs = 10000);

// Screen coordinates of a point in a window's client area.
POINT ClientToScreenPoint(HWND hwnd, int x, int y);
// The pixel on screen.
COLORREF ScreenPixel(int x, int y);
COLORREF ClientPixel(HWND hwnd, int x, int y);
// The deepest visible child of `parent` at a point of its client area.
HWND ChildAt(HWND parent, int x, int y);
std::string WindowText(HWND hwnd);
std::wstring WindowTextW(HWND hwnd);
std::string ClassOf(HWND hwnd);
// Visible top-level windows of a process, optionally of one class.
std::vector<HWND> TopLevelWindows(DWORD processId, const char* cls = nullptr);
// A dialog window (message box, folder dialog) of the process other than `other`;
// null when none came in time.
HWND WaitDialog(DWORD processId, HWND other = nullptr, DWORD timeoutMs = 10000);
// A message box of the process: its window, text and button captions.
struct MessageBoxView {
    HWND hwnd = nullptr;
    std::string title;
    std::string text;
    std::vector<int> buttons;  // control ids
    bool hasIcon = false;
};
MessageBoxView WaitMessageBox(DWORD processId, DWORD timeoutMs = 10000);
// Clicks, with the pointer, the dialog's button of that control id (IDOK, IDCANCEL...).
bool ClickDialogButton(HWND box, int id);

// Clicks, in another process's tree view, the item whose text holds `part`, opening
// (by double click) the items on the way down from the top; false when none is found.
bool ClickTreeItem(HWND tree, const std::vector<std::string>& path);
// The text of the selected item in another process's tree view; empty when none is.
std::string SelectedTreeItem(HWND tree);

// The text of a window's first child of class `cls`, once that child is there and
// has a text (a window may be found before its children are made).
std::string WaitChildText(HWND parent, const char* cls, DWORD timeoutMs = 10000);

// Saves the screen area of a window as a 24-bit BMP (for the docs and for failures).
bool SaveWindowPicture(HWND hwnd, const std::string& path);

}  // namespace e2e
