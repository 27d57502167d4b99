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

// The start-up's record, in a section of its own (so that the install's record reads
// the same in an earlier tree's installer): the performance counter at each step's end.
struct StartupRecord {
    LONGLONG at[static_cast<int>(StartupStep::Count)];
};

inline constexpr wchar_t kPhaseRecordPrefix[] = L"Local\\OrvikSetupPhases-";
inline constexpr wchar_t kStartupRecordPrefix[] = L"Local\\OrvikSetupStartup-";

// The section's name for `process`: the prefix followed by the process's id.
inline void PhaseRecordName(DWORD process, wchar_t (&name)[64], const wchar_t* prefix = kPhaseRecordPrefix) {
    wchar_t digits[12];
    int n = 0;
    do digits[n++] = static_cast<wchar_t>(L'0' + process % 10);
    while ((process /= 10) != 0);
    int at = 0;
    for (const wchar_t* p = prefix; *p; ++p) name[at++] = *p;
    while (n > 0) name[at++] = digits[--n];
    name[at] = 0;
}
