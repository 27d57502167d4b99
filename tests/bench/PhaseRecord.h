// The phase clock's record, shared between the benchmark's installer and its driver:
// a section named after the installer's process, holding per step the performance
// counter at its first start and its last end and the time spent in it (a step may
// run more than once).
#pragma once

#include "base/PhaseClock.h"

#include <windows.h>

struct PhaseRecord {
    LONGLONG first[static_cast<int>(Phase::Count)];
    LONGLONG last[static_cast<int>(Phase::Count)];
    LONGLONG spent[static_cast<int>(Phase::Count)];
    LONGLONG open[static_cast<int>(Phase::Count)];       // the start of the step running now
    SIZE_T peakAtStart[static_cast<int>(Phase::Count)];  // the process's peak working set then
    SIZE_T peakAtEnd[static_cast<int>(Phase::Count)];    // and at the step's last end
};

inline void PhaseRecordName(DWORD process, wchar_t (&name)[64]) {
    const wchar_t prefix[] = L"Local\\OrvikSetupPhases-";
    wchar_t digits[12];
    int n = 0;
    do digits[n++] = static_cast<wchar_t>(L'0' + process % 10);
    while ((process /= 10) != 0);
    int at = 0;
    for (const wchar_t* p = prefix; *p; ++p) name[at++] = *p;
    while (n > 0) name[at++] = digits[--n];
    name[at] = 0;
}
