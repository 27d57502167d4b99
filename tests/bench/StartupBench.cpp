// Start-up benchmark: CreateProcess to a visible window, and to a painted one, for
// each program given, in alternated rounds. "Painted" is the moment a point of the
// window shows what it shows once settled (read once, after a calibration start).
//   startup_bench ROUNDS X Y PROGRAM...   (X, Y: a client point that paints)
#include "tests/bench/Clock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Found {
    DWORD pid;
    HWND hwnd;
};

BOOL CALLBACK FindVisible(HWND hwnd, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == f->pid && IsWindowVisible(hwnd) && !GetParent(hwnd)) {
        f->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

COLORREF PixelAt(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return c;
}

struct Times {
    double visible = -1, painted = -1;
};

// One start: the times after CreateProcess; `settled` < 0 calibrates instead.
Times Run(const std::string& program, int x, int y, COLORREF& settled, bool calibrate) {
    Times t;
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::string command = "\"" + program + "\"";
    std::string folder = program.substr(0, program.find_last_of('\\'));
    double start = Now();
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &si, &pi))
        return t;
    Found f{pi.dwProcessId, nullptr};
    while (!f.hwnd && Now() - start < 20) {
        EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&f));
        if (!f.hwnd) Sleep(0);
    }
    t.visible = Now() - start;
    if (calibrate) {
        Sleep(2000);
        settled = PixelAt(f.hwnd, x, y);
    } else {
        while (PixelAt(f.hwnd, x, y) != settled && Now() - start < 20) {
        }
    }
    t.painted = Now() - start;
    PostMessageA(f.hwnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The fastest start: what is left when the machine's other work took nothing from it.
double Fastest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: startup_bench ROUNDS X Y PROGRAM...\n");
        return 2;
    }
    int rounds = atoi(argv[1]), x = atoi(argv[2]), y = atoi(argv[3]);
    std::vector<std::string> programs(argv + 4, argv + argc);
    std::vector<COLORREF> settled(programs.size());
    for (size_t i = 0; i < programs.size(); ++i) Run(programs[i], x, y, settled[i], true);
    std::vector<std::vector<double>> visible(programs.size()), painted(programs.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < programs.size(); ++i) {
            Times t = Run(programs[i], x, y, settled[i], false);
            visible[i].push_back(t.visible);
            painted[i].push_back(t.painted);
        }
    double base = Median(painted.back()), fastestBase = Fastest(painted.back());
    for (size_t i = 0; i < programs.size(); ++i) {
        double v = Median(visible[i]), p = Median(painted[i]), f = Fastest(painted[i]);
        // Each round starts every program once, one after the other, so a round's
        // ratio compares starts made under the same load.
        std::vector<double> between(visible[i].size()), ratio(visible[i].size());
        for (size_t r = 0; r < between.size(); ++r) {
            between[r] = painted[i][r] - visible[i][r];
            ratio[r] = painted[i][r] / painted.back()[r];
        }
        printf(
            "  %-18s visible %6.1f ms, painted %6.1f ms (visible to painted %5.1f ms), %.2f x the last"
            " (median of the rounds' ratios %.2f); fastest painted %6.1f ms, %.2f x\n",
            programs[i].substr(programs[i].find_last_of('\\') + 1).c_str(), v * 1000, p * 1000,
            Median(between) * 1000, p / base, Median(ratio), f * 1000, f / fastestBase);
    }
    return 0;
}
