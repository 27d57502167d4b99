#include "tests/e2e/Driver.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace e2e {

std::string BuildFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

std::string ScratchFolder(const std::string& testName) {
    std::string name = testName;
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    std::string path = "C:\\orvik-tests\\" + name;
    RemoveTree(path);
    CreateDirectoryA("C:\\orvik-tests", nullptr);
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

bool CopyInto(const std::string& file, const std::string& folder, const std::string& as) {
    std::string name = as.empty() ? file.substr(file.find_last_of('\\') + 1) : as;
    return CopyFileA(file.c_str(), (folder + "\\" + name).c_str(), FALSE) != FALSE;
}

bool WaitFor(const std::function<bool()>& ready, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        if (ready()) return true;
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(10);
    }
}

namespace {

// The driver's environment with `extraEnv` in place of the entries of those names.
std::string EnvironmentWith(const std::vector<std::string>& extraEnv) {
    std::string env;
    if (char* block = GetEnvironmentStringsA()) {
        for (const char* p = block; *p; p += strlen(p) + 1) {
            std::string entry = p;
            bool replaced = false;
            for (const std::string& e : extraEnv)
                replaced = replaced || entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0;
            if (!replaced) env += entry + '\0';
        }
        FreeEnvironmentStringsA(block);
    }
    for (const std::string& e : extraEnv) env += e + '\0';
    env += '\0';
    return env;
}

}  // namespace

bool Process::Start(const std::wstring& exe, const std::wstring& folder,
                    const std::vector<std::string>& extraEnv) {
    std::string env = EnvironmentWith(extraEnv);
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si{sizeof si};
    return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, env.data(), folder.c_str(),
                          &si, &info_) != FALSE;
}

bool Process::Start(const std::string& exe, const std::string& folder,
                    const std::vector<std::string>& extraEnv, const std::string& args) {
    std::string env = EnvironmentWith(extraEnv);
    std::string command = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    STARTUPINFOA si{sizeof si};
    return CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, env.data(), folder.c_str(),
                          &si, &info_) != FALSE;
}

Process::~Process() {
    if (!info_.hProcess) return;
    if (Running()) Kill();
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
}

bool Process::Running() const {
    DWORD code = 0;
    return info_.hProcess && GetExitCodeProcess(info_.hProcess, &code) && code == STILL_ACTIVE;
}

void Process::Kill() {
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 5000);
}

HWND Process::WaitWindow(const char* cls, const char* title, DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitFor(
        [&] {
            for (HWND h : TopLevelWindows(info_.dwProcessId, cls)) {
                if (!title || WindowText(h) == title) {
                    found = h;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

DWORD Process::WaitExit(DWORD timeoutMs) {
    WaitForSingleObject(info_.hProcess, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

namespace {

// A button press or release where the pointer is (moves go through X).
void SendMouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void SendKey(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

}  // namespace

void MoveTo(int x, int y) {
    // With the X pointer itself: a SendInput move makes Wine warp the X pointer, and
    // the X server may report that warp after a later move, pulling the pointer back.
    XMoveTo({x, y});
}
void LeftDown() {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
}
void LeftUp() {
    SendMouse(MOUSEEVENTF_LEFTUP);
}

void ClickAt(int x, int y) {
    MoveTo(x, y);
    HWND receiver = WindowFromPoint({x, y});  // the mouse goes to the window under the pointer
    LeftDown();
    LeftUp();
    WaitQueueTaken(receiver);
}

void PressKey(WORD vk) {
    PressKeys({vk});
}

void PressKeys(std::initializer_list<WORD> chord) {
    HWND receiver = GetForegroundWindow();  // keys go to the foreground window
    for (WORD vk : chord) SendKey(vk, false);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) SendKey(*it, true);
    WaitQueueTaken(receiver);
}

void TypeText(const std::string& ascii) {
    HWND receiver = GetForegroundWindow();
    for (char c : ascii) {
        SHORT code = VkKeyScanA(c);
        bool shift = (code >> 8) & 1;
        if (shift) SendKey(VK_SHIFT, false);
        SendKey(LOBYTE(code), false);
        SendKey(LOBYTE(code), true);
        if (shift) SendKey(VK_SHIFT, true);
    }
    WaitQueueTaken(receiver);
}

namespace {

// A point of `top`'s client area that no visible child covers, so that the window
// paints it itself; false when its children cover all of it.
bool UncoveredPoint(HWND top, POINT& found) {
    std::vector<RECT> children;
    for (HWND c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        RECT r;
        GetWindowRect(c, &r);
        MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
        children.push_back(r);
    }
    RECT client;
    GetClientRect(top, &client);
    for (int y = client.top + 1; y < client.bottom; y += 4)
        for (int x = client.left + 1; x < client.right; x += 4) {
            POINT p{x, y};
            if (std::none_of(children.begin(), children.end(),
                             [&](const RECT& r) { return PtInRect(&r, p); })) {
                found = p;
                return true;
            }
        }
    return false;
}

BOOL CALLBACK CollectChild(HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
}

// Whether `top`, or with `tree` some window under it, still waits to be painted.
bool PaintPending(HWND top, bool tree) {
    std::vector<HWND> windows{top};
    if (tree) EnumChildWindows(top, CollectChild, reinterpret_cast<LPARAM>(&windows));
    RECT update;
    return std::any_of(windows.begin(), windows.end(),
                       [&](HWND h) { return IsWindow(h) && GetUpdateRect(h, &update, FALSE); });
}

// A thread paints only when it finds no sent or posted message and no input
// waiting for it: once a pixel made invalid here, and (with `tree`) everything
// else of the window, is painted, the thread has taken and handled all that was
// queued before, and what that changed is on screen.
bool PaintedAfterQueue(HWND top, bool tree, DWORD timeoutMs) {
    HWND target = top;
    POINT p{};
    if (!UncoveredPoint(top, p)) {
        // Covered: the deepest child at its centre paints that pixel.
        RECT client;
        GetClientRect(top, &client);
        p = {client.right / 2, client.bottom / 2};
        if (HWND leaf = ChildAt(top, p.x, p.y)) {
            MapWindowPoints(top, leaf, &p, 1);
            target = leaf;
        }
    }
    RECT pixel{p.x, p.y, p.x + 1, p.y + 1};
    if (!InvalidateRect(target, &pixel, FALSE)) return !IsWindow(target);
    return WaitFor([&] { return !IsWindow(top) || !PaintPending(top, tree); }, timeoutMs);
}

}  // namespace

bool WaitQueueTaken(HWND window, DWORD timeoutMs) {
    if (!window || !IsWindow(window)) return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId()) return true;
    HWND top = GetAncestor(window, GA_ROOT);
    // The desktop's thread (Wine's explorer) hands X input on to the windows, and may
    // hand on some only once the busy window has answered it: the window takes its
    // queue, then the desktop its own, then the window what came meanwhile.
    return PaintedAfterQueue(top, true, timeoutMs) &&
           PaintedAfterQueue(GetDesktopWindow(), false, timeoutMs) && PaintedAfterQueue(top, true, timeoutMs);
}

bool XInput(const std::string& xdotoolArgs) {
    return RunUnix("/usr/bin/xdotool " + xdotoolArgs);
}

bool XMoveTo(POINT screen) {
    // Wine follows the X pointer only once this process has a desktop window, which
    // its first use of a window makes; the pointer is moved before any, so it is made here.
    static const HWND desktop = GetDesktopWindow();
    (void)desktop;
    std::string move = "mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y);
    if (!XInput(move)) return false;
    // A move made while Wine's desktop thread is busy can be missed by it: the same
    // absolute move is sent again now and then until the pointer is there.
    DWORD sent = GetTickCount();
    return WaitFor(
        [&] {
            POINT now{};
            if (GetCursorPos(&now) && now.x == screen.x && now.y == screen.y) return true;
            if (GetTickCount() - sent > 2000) {
                XInput(move);
                sent = GetTickCount();
            }
            return false;
        },
        30000);
}

bool WaitInputTaken(const Process& process, DWORD timeoutMs) {
    // X input reaches the windows through the desktop's thread, in the order X sent
    // it: once a pointer move made now has arrived, all X input before it was handed
    // on. Then each of the process's threads is asked (Wine's WaitForInputIdle counts
    // a process as idle from its first message loop on, whatever input waits since).
    POINT at{};
    GetCursorPos(&at);
    // One pixel aside and back, inward at the screen's right edge.
    int aside = at.x + 1 < GetSystemMetrics(SM_CXSCREEN) ? at.x + 1 : at.x - 1;
    if (!XMoveTo({aside, at.y}) || !XMoveTo(at)) return false;
    std::vector<DWORD> asked;
    for (HWND h : TopLevelWindows(process.Id())) {
        DWORD thread = GetWindowThreadProcessId(h, nullptr);
        if (std::find(asked.begin(), asked.end(), thread) != asked.end()) continue;
        asked.push_back(thread);
        if (!WaitQueueTaken(h, timeoutMs)) return false;
    }
    return true;
}

bool BringToFront(const Process& process, HWND window, DWORD timeoutMs) {
    // Asked again while it is not in front: a window that another one's closing or
    // activation took the foreground from stays behind otherwise.
    return WaitFor(
               [&] {
                   if (GetForegroundWindow() != window) SetForegroundWindow(window);
                   return GetForegroundWindow() == window && IsWindowVisible(window);
               },
               timeoutMs) &&
           WaitInputTaken(process, timeoutMs);
}

POINT ClientToScreenPoint(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

COLORREF ScreenPixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

COLORREF ClientPixel(HWND hwnd, int x, int y) {
    POINT p = ClientToScreenPoint(hwnd, x, y);
    return ScreenPixel(p.x, p.y);
}

HWND ChildAt(HWND parent, int x, int y) {
    HWND current = parent;
    POINT p{x, y};
    for (;;) {
        HWND child = ChildWindowFromPointEx(current, p, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == current) return current == parent ? nullptr : current;
        MapWindowPoints(current, child, &p, 1);
        current = child;
    }
}

std::string WindowText(HWND hwnd) {
    // WM_GETTEXT itself: GetWindowText does not ask another process's controls.
    char text[1024] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 30000,
                        &result);
    return text;
}

std::wstring WindowTextW(HWND hwnd) {
    wchar_t text[1024] = {};
    GetWindowTextW(hwnd, text, 1024);
    return text;
}

std::string ClassOf(HWND hwnd) {
    char cls[256] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    return cls;
}

namespace {

struct WindowSearch {
    DWORD pid;
    const char* cls;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND h, LPARAM l) {
    auto* s = reinterpret_cast<WindowSearch*>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == s->pid && IsWindowVisible(h) && (!s->cls || ClassOf(h) == s->cls)) s->found.push_back(h);
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId, const char* cls) {
    WindowSearch search{processId, cls, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitDialog(DWORD processId, HWND other, DWORD timeoutMs) {
    HWND dialog = nullptr;
    WaitFor(
        [&] {
            auto boxes = TopLevelWindows(processId, "#32770");
            dialog = boxes.empty() || boxes.front() == other ? nullptr : boxes.front();
            return dialog != nullptr;
        },
        timeoutMs);
    return dialog;
}

MessageBoxView WaitMessageBox(DWORD processId, DWORD timeoutMs) {
    MessageBoxView view;
    view.hwnd = WaitDialog(processId, nullptr, timeoutMs);
    if (!view.hwnd) return view;
    // Found as soon as it exists: its text and buttons come a moment later.
    WaitFor(
        [&] {
            return IsWindowVisible(view.hwnd) && GetDlgItem(view.hwnd, 0xFFFF) &&
                   FindWindowExA(view.hwnd, nullptr, "Button", nullptr);
        },
        3000);
    view.title = WindowText(view.hwnd);
    char text[2048] = {};
    GetDlgItemTextA(view.hwnd, 0xFFFF, text, sizeof text);
    view.text = text;
    for (HWND c = GetWindow(view.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        std::string cls = ClassOf(c);
        if (cls == "Button") view.buttons.push_back(GetDlgCtrlID(c));
        if (cls == "Static" && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) view.hasIcon = true;
    }
    return view;
}

bool ClickDialogButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    if (!button) return false;
    // A dialog is placed and raised after it appears: click once the button stays
    // put and is what lies under the pointer.
    SetForegroundWindow(box);
    POINT centre{};
    bool ready = WaitFor([&] {
        RECT a, b;
        GetWindowRect(button, &a);
        Sleep(100);
        GetWindowRect(button, &b);
        centre = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        return EqualRect(&a, &b) && WindowFromPoint(centre) == button;
    });
    if (!ready) return false;
    ClickAt(centre.x, centre.y);
    return true;
}

std::string WaitChildText(HWND parent, const char* cls, DWORD timeoutMs) {
    std::string text;
    WaitFor(
        [&] {
            HWND child = FindWindowExA(parent, nullptr, cls, nullptr);
            text = child ? WindowText(child) : std::string();
            return !text.empty();
        },
        timeoutMs);
    return text;
}

namespace {

// Tree-view items are read through memory of the tree's own process.
class RemoteTree {
   public:
    explicit RemoteTree(HWND tree) : tree_(tree) {
        DWORD pid = 0;
        GetWindowThreadProcessId(tree, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            memory_ = static_cast<char*>(VirtualAllocEx(process_, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
    }
    ~RemoteTree() {
        if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    std::string Text(HTREEITEM item) {
        TVITEMA tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = memory_ + 1024;
        tv.cchTextMax = 512;
        WriteProcessMemory(process_, memory_, &tv, sizeof tv, nullptr);
        SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(memory_));
        char text[512] = {};
        ReadProcessMemory(process_, memory_ + 1024, text, sizeof text - 1, nullptr);
        return text;
    }
    bool Rect(HTREEITEM item, RECT& r) {
        WriteProcessMemory(process_, memory_, &item, sizeof item, nullptr);
        if (!SendMessageA(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(memory_))) return false;
        return ReadProcessMemory(process_, memory_, &r, sizeof r, nullptr) != FALSE;
    }
    bool Ok() const { return memory_ != nullptr; }

   private:
    HWND tree_;
    HANDLE process_ = nullptr;
    char* memory_ = nullptr;
};

}  // namespace

std::string SelectedTreeItem(HWND tree) {
    RemoteTree remote(tree);
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    return remote.Ok() && selected ? remote.Text(selected) : std::string();
}

bool ClickTreeItem(HWND tree, const std::vector<std::string>& path) {
    RemoteTree remote(tree);
    if (!remote.Ok()) {
        fprintf(stderr, "tree: no memory in the tree's process (error %lu)\n", GetLastError());
        return false;
    }
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (size_t level = 0; level < path.size(); ++level) {
        // Find the item of this level among the siblings.
        HTREEITEM found = nullptr;
        for (HTREEITEM i = item; i && !found;
             i = reinterpret_cast<HTREEITEM>(
                 SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
            if (remote.Text(i).find(path[level]) != std::string::npos) found = i;
        if (!found) {
            for (HTREEITEM i = item; i; i = reinterpret_cast<HTREEITEM>(SendMessageA(
                                            tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
                fprintf(stderr, "tree level %zu holds '%s', not '%s'\n", level, remote.Text(i).c_str(),
                        path[level].c_str());
            return false;
        }
        RECT r;
        if (!remote.Rect(found, r)) {
            fprintf(stderr, "tree: no rectangle for '%s'\n", path[level].c_str());
            return false;
        }
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tree, &p);
        MoveTo(p.x, p.y);
        LeftDown();
        LeftUp();
        if (level + 1 < path.size()) {
            bool open = SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(found), TVIS_EXPANDED) &
                        TVIS_EXPANDED;
            if (!open) {
                LeftDown();  // a double click opens the item
                LeftUp();
            }
            // The item opens and its children come (the shell fills them in).
            WaitFor(
                [&] {
                    item = reinterpret_cast<HTREEITEM>(
                        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(found)));
                    return item != nullptr;
                },
                5000);
        }
        WaitQueueTaken(tree);
    }
    return true;
}

bool SaveWindowPicture(HWND hwnd, const std::string& path) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    DWORD stride = ((w * 3 + 3) & ~3);
    BITMAPFILEHEADER file{
        0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + stride * h), 0, 0,
        sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&bmi.bmiHeader), sizeof bmi.bmiHeader);
    out.write(static_cast<const char*>(bits), stride * h);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out.good();
}

}  // namespace e2e
