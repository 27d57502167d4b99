// Start-up benchmark: CreateProcess to a visible window, and to a painted one, for
// each program given, in alternated rounds. "Painted" is the moment a point of the
// window shows what it shows once settled (read once, after a calibration start).
// For an installer built with the phase clock, also when each of its start-up steps
// ended.
//   startup_bench ROUNDS X Y PROGRAM...   (X, Y: a client point that paints)
#include "tests/bench/Clock.h"
#include "tests/bench/PhaseRecord.h"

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

constexpr int kSteps = static_cast<int>(StartupStep::Count);
constexpr const char* kStepNames[kSteps] = {
    "WinMain reached",       "DLL search locked down",
    "single-instance check", "OLE initialised",
    "program folder held",   "form data read",
    "window and first page", "shown and painted",
    "other pages' controls", "activated",
    "leftovers recovered",   "message loop entered",
};

struct Times {
    double visible = -1, painted = -1;
    std::vector<double> steps;  // seconds after CreateProcess at each step's end; none without a clock
};

// The installer's start-up record, once its message loop has been entered (a step may
// end after the first paint).
std::vector<double> StepsOf(DWORD process, double start) {
    std::vector<double> steps;
    wchar_t name[64];
    PhaseRecordName(process, name, kStartupRecordPrefix);
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (!section) return steps;
    auto* record = static_cast<const volatile StartupRecord*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
    int loop = static_cast<int>(StartupStep::LoopEntered),
        recovered = static_cast<int>(StartupStep::Recovered);
    for (double until = Now() + 5; record && !(record->at[loop] && record->at[recovered]) && Now() < until;)
        Sleep(1);
    if (record) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        for (int i = 0; i < kSteps; ++i)
            steps.push_back(record->at[i] ? static_cast<double>(record->at[i]) / frequency.QuadPart - start
                                          : -1);
        UnmapViewOfFile(const_cast<StartupRecord*>(record));
    }
    CloseHandle(section);
    return steps;
}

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
    t.steps = StepsOf(pi.dwProcessId, start);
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
    std::vector<std::vector<std::vector<double>>> steps(programs.size(),
                                                        std::vector<std::vector<double>>(kSteps));
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < programs.size(); ++i) {
            Times t = Run(programs[i], x, y, settled[i], false);
            visible[i].push_back(t.visible);
            painted[i].push_back(t.painted);
            for (size_t s = 0; s < t.steps.size(); ++s) steps[i][s].push_back(t.steps[s]);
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
        // Each step's end and its own length (from the latest end of an earlier step
        // before it: the recovery may run beside the others), medians over the rounds;
        // the first paint is on screen at "painted" above.
        for (int s = 0; s < kSteps && !steps[i][s].empty(); ++s) {
            std::vector<double> length(steps[i][s].size()), afterPaint(length.size());
            for (size_t r = 0; r < length.size(); ++r) {
                double from = 0;
                for (int e = 0; e < s; ++e)
                    if (steps[i][e][r] <= steps[i][s][r]) from = std::max(from, steps[i][e][r]);
                length[r] = steps[i][s][r] - from;
                afterPaint[r] = steps[i][s][r] - painted[i][r];
            }
            printf("    %-24s ends %6.1f ms (%+6.1f ms from painted), takes %6.1f ms\n", kStepNames[s],
                   Median(steps[i][s]) * 1000, Median(afterPaint) * 1000, Median(length) * 1000);
        }
    }
    return 0;
}
