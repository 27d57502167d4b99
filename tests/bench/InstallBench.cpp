// The real-payload benchmark's driver: starts an installer, clicks its install button
// as a person would (the pointer and a press and release through SendInput) and
// times the click to the finish page, while another thread sends the window a
// message every 100 ms and keeps the longest time it waited for the answer.
//   install_bench SETUP_EXE          click to finish page, longest answer, peak working set
//   install_bench SETUP_EXE close    WM_CLOSE sent 1 s into the installation: the time to
//                                    its answer, and whether the installation ended
#include "tests/bench/Clock.h"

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
        PROCESS_MEMORY_COUNTERS pmc{sizeof pmc};
        GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc);
        printf("click-to-finish %.3f s finished %d longest-answer-ms %ld peak-working-set-mb %.1f\n", elapsed,
               finished ? 1 : 0, static_cast<long>(longestMs), pmc.PeakWorkingSetSize / 1048576.0);
        code = finished ? 0 : 1;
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
