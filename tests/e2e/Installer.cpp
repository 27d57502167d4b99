#include "tests/e2e/Installer.h"

#include <algorithm>
#include <climits>

namespace e2e {

std::wstring SystemTextW(DWORD code) {
    wchar_t* buffer = nullptr;
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (!FormatMessageW(kFlags, nullptr, code, MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr))
        FormatMessageW(kFlags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring reason = buffer ? buffer : L"";
    LocalFree(buffer);
    while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' '))
        reason.pop_back();
    return reason;
}

namespace {

std::wstring Wide(const std::string& text) {
    // A byte gives at most one UTF-16 unit, and one more is kept for the terminator. The length -1
    // makes the returned count include that terminator, hence the subtraction: "abc" returns 4 and
    // is resized to 3.
    std::wstring wide(text.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size())) - 1));
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    std::string text(wide.size() * 2 + 1, '\0');
    text.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(),
                                                        static_cast<int>(text.size()), nullptr, nullptr) -
                                    1));
    return text;
}

}  // namespace

std::string SystemText(DWORD code) {
    return Narrow(SystemTextW(code));
}

std::string BoxText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

std::string FailureText(const std::string& what, const std::string& path, DWORD code,
                        const std::string& advice) {
    return BoxText({"安装失败：" + what + path, SystemText(code), advice});
}

std::string DamagedText(const std::string& entry) {
    return BoxText({"安装失败：安装程序的数据已损坏（" + entry + "）。", "请重新下载安装程序。"});
}

bool InstallerRun::Start(const std::string& exeName, const std::string& folder,
                         const std::vector<std::string>& env) {
    folder_ = folder;
    // A bare name comes from the build folder; a full path (with a drive) as it is.
    std::string source = exeName.find(':') != std::string::npos ? exeName : BuildFolder() + "\\" + exeName;
    if (!CopyInto(source, folder, "setup.exe")) return false;
    if (!process_.Start(folder + "\\setup.exe", folder, env)) return false;
    return Started();
}

// folder_ is left as it was, so Folder() does not name this folder.
bool InstallerRun::Start(const std::string& exeName, const std::wstring& folder,
                         const std::vector<std::string>& env) {
    std::wstring exe = folder + L"\\setup.exe";
    if (!CopyFileW(Wide(BuildFolder() + "\\" + exeName).c_str(), exe.c_str(), FALSE)) return false;
    if (!process_.Start(exe, folder, env)) return false;
    return Started();
}

bool InstallerRun::StartThere(const std::string& folder, const std::vector<std::string>& env) {
    folder_ = folder;
    return process_.Start(folder + "\\setup.exe", folder, env) && Started();
}

bool InstallerRun::Started() {
    window_ = process_.WaitWindow("Install");
    if (window_) BringToFront(process_, window_);
    // Kept because the finish button later appears at this same point, and only the handle tells
    // them apart.
    if (window_) installButton_ = ControlAt(400, 160);
    return window_ != nullptr;
}

bool InstallerRun::ClickFinish(DWORD timeoutMs) {
    // A window at the point counts only if it differs from the install button and shares its
    // parent, so an empty spot or a window at another level keeps the wait going.
    auto finishShows = [&] {
        HWND at = ControlAt(400, 160);
        return at && at != installButton_ && GetParent(at) == GetParent(installButton_);
    };
    if (!WaitFor(finishShows, timeoutMs)) return false;
    Sleep(GetDoubleClickTime() + 50);
    ClickClient(400, 160);
    return true;
}

void InstallerRun::ClickClient(int x, int y) const {
    POINT p = At(x, y);
    ClickAt(p.x, p.y);
}

RECT InstallerRun::CloseBox() const {
    RECT r;
    GetWindowRect(window_, &r);
    auto isClose = [&](LONG x, LONG y) {
        return SendMessageA(window_, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE;
    };
    // The box is a rectangle in the caption's right end: a point of it found on a
    // coarse grid (each probe is a message to another process), then its edges along
    // that point's row and column.
    POINT seed{LONG_MIN, LONG_MIN};
    // At most 14 rows of 27 probes, 378 messages instead of 3200 for the whole 80 by 40 area.
    for (LONG y = r.top; y < r.top + 40 && seed.x == LONG_MIN; y += 3)
        for (LONG x = r.right - 80; x < r.right && seed.x == LONG_MIN; x += 3)
            if (isClose(x, y)) seed = {x, y};
    if (seed.x == LONG_MIN) return RECT{};
    // Right and bottom are exclusive, so the box starts as one pixel. With a seed at x 703 in a
    // box covering 702 to 719, left moves to 702 and right to 720.
    RECT box{seed.x, seed.y, seed.x + 1, seed.y + 1};
    while (box.left > r.right - 80 && isClose(box.left - 1, seed.y)) --box.left;
    while (box.right < r.right && isClose(box.right, seed.y)) ++box.right;
    while (box.top > r.top && isClose(seed.x, box.top - 1)) --box.top;
    while (box.bottom < r.top + 40 && isClose(seed.x, box.bottom)) ++box.bottom;
    return box;
}

bool InstallerRun::ClickCloseBox() const {
    RECT box = CloseBox();
    if (IsRectEmpty(&box)) return false;
    ClickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    return true;
}

}  // namespace e2e
