// The real-payload benchmark's driver: starts an installer, clicks its install button
// as a person would (the pointer and a press and release through SendInput) and
// times the click to the finish page, while another thread sends the window a
// message every 100 ms and keeps the longest time it waited for the answer.
//   install_bench SETUP_EXE          click to finish page, longest answer, peak working set,
//                                    and where the time went (the installer's phase clock)
//   install_bench SETUP_EXE close    WM_CLOSE sent 1 s into the installation: the time to
//                                    its answer, and whether the installation ended
#include "tests/bench/Clock.h"
#include "tests/bench/PhaseRecord.h"

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

HWND WaitWindow(DWORD process, double timeout) {
    double until = Now() + timeout;
    while (Now() < until) {
        HWND found = nullptr;
        for (HWND h = FindWindowW(L"Install", nullptr); h;
             h = FindWindowExW(nullptr, h, L"Install", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            if (owner == process && IsWindowVisible(h)) found = h;
        }
        if (found) return found;
        Sleep(10);
    }
    return nullptr;
}

HWND ControlAt(HWND window, int x, int y) {
    POINT p{x, y};
    HWND at = window;
    for (HWND child; (child = ChildWindowFromPointEx(at, p, CWP_SKIPINVISIBLE)) && child != at; at = child)
        MapWindowPoints(at, child, &p, 1);
    return at;
}

void Click(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    SetForegroundWindow(window);
    SetCursorPos(p.x, p.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

LONGLONG Counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The steps of the installer between `click` and `found` (the finish page seen), in
// milliseconds, from the phase clock of the installer's process; nothing when it kept
// none (an installer built without it).
void PrintPhases(DWORD process, LONGLONG click, LONGLONG found) {
    wchar_t name[64];
    PhaseRecordName(process, name);
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
    if (!section) return;
    auto* record = static_cast<const volatile PhaseRecord*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
    int handler = static_cast<int>(Phase::Handler);
    // The finish page shows before the install handler returns: its end is waited for.
    for (double until = Now() + 5; record && !record->last[handler] && Now() < until;) Sleep(1);
    if (record) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        auto ms = [&](LONGLONG ticks) { return ticks * 1000.0 / frequency.QuadPart; };
        auto spent = [&](Phase p) { return record->spent[static_cast<int>(p)]; };
        LONGLONG steps = spent(Phase::Checks) + spent(Phase::Staging) + spent(Phase::Extraction) +
                         spent(Phase::List) + spent(Phase::Swap) + spent(Phase::PageSwitch);
        printf(
            "phases click-to-handler %.1f checks %.1f staging %.1f target-levels %.1f extraction %.1f list "
            "%.1f "
            "swap %.1f page-switch %.1f rest-of-handler %.1f after-handler %.1f\n",
            ms(record->first[handler] - click), ms(spent(Phase::Checks)), ms(spent(Phase::Staging)),
            ms(spent(Phase::TargetLevels)), ms(spent(Phase::Extraction) - spent(Phase::TargetLevels)),
            ms(spent(Phase::List)), ms(spent(Phase::Swap)), ms(spent(Phase::PageSwitch)),
            ms(spent(Phase::Handler) - steps), ms(found - record->last[handler]));
        // What each step added to the peak working set, in MB.
        auto grew = [&](Phase p) {
            int i = static_cast<int>(p);
            return (static_cast<double>(record->peakAtEnd[i]) - static_cast<double>(record->peakAtStart[i])) /
                   1048576.0;
        };
        printf(
            "peak-growth at-click %.1f checks %.1f staging %.1f target-levels %.1f extraction %.1f list %.1f "
            "swap "
            "%.1f page-switch %.1f\n",
            record->peakAtStart[handler] / 1048576.0, grew(Phase::Checks), grew(Phase::Staging),
            grew(Phase::TargetLevels), grew(Phase::Extraction), grew(Phase::List), grew(Phase::Swap),
            grew(Phase::PageSwitch));
        UnmapViewOfFile(const_cast<PhaseRecord*>(record));
    }
    CloseHandle(section);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    bool close = argc > 2 && strcmp(argv[2], "close") == 0;
    std::string exe = argv[1];
    std::string folder = exe.substr(0, exe.find_last_of('\\'));
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::string command = "\"" + exe + "\"";
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &pi))
        return 2;
    HWND window = WaitWindow(pi.dwProcessId, 20);
    if (!window) return 2;
    Sleep(300);  // settled: the click is what is timed, not the start
    HWND install = ControlAt(window, 400, 160);

    std::atomic<bool> done{false};
    std::atomic<long> longestMs{0};
    std::thread prober([&] {
        while (!done) {
            double start = Now();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
            long ms = static_cast<long>((Now() - start) * 1000);
            if (ms > longestMs) longestMs = ms;
            Sleep(100);
        }
    });
    double start = Now();
    LONGLONG clicked = Counter();
    Click(window, 400, 160);
    int code = 0;
    if (close) {
        Sleep(1000);
        double sent = Now();
        DWORD_PTR result = 0;
        BOOL answered = SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &result);
        double answer = Now() - sent;
        WaitForSingleObject(pi.hProcess, 120000);
        DWORD exit = 0;
        GetExitCodeProcess(pi.hProcess, &exit);
        printf("close-answer-ms %.0f answered %d exit %lu\n", answer * 1000, answered ? 1 : 0, exit);
    } else {
        double until = start + 300;
        bool finished = false;
        while (Now() < until && !finished) {
            // The finish button: a control of the page container at the buttons'
            // place that is not the install button (the installing page has none).
            HWND at = ControlAt(window, 400, 160);
            finished = at && at != install && GetParent(at) == GetParent(install);
            if (!finished) Sleep(2);
        }
        double elapsed = Now() - start;
        LONGLONG found = Counter();
        PROCESS_MEMORY_COUNTERS pmc{sizeof pmc};
        GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc);
        printf("click-to-finish %.3f s finished %d longest-answer-ms %ld peak-working-set-mb %.1f\n", elapsed,
               finished ? 1 : 0, static_cast<long>(longestMs), pmc.PeakWorkingSetSize / 1048576.0);
        code = finished ? 0 : 1;
        if (finished) PrintPhases(pi.dwProcessId, clicked, found);
        TerminateProcess(pi.hProcess, 0);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    done = true;
    prober.join();
    if (close) printf("longest-answer-ms %ld\n", static_cast<long>(longestMs));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}
