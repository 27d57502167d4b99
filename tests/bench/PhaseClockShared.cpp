// The benchmark installer's phase clock (in place of base/PhaseClock.cpp): each mark
// goes into a section that the benchmark's driver reads by the installer's process id.
#include "tests/bench/PhaseRecord.h"

#include <psapi.h>

namespace {

// Kept open for the process's life: the driver reads it after the finish page, or
// after the first paint.
template <typename Kept>
Kept* Section(const wchar_t* prefix) {
    wchar_t name[64];
    PhaseRecordName(GetCurrentProcessId(), name, prefix);
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Kept), name);
    return section ? static_cast<Kept*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
}

PhaseRecord* Record() {
    static PhaseRecord* record = Section<PhaseRecord>(kPhaseRecordPrefix);
    return record;
}

LONGLONG Counter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

SIZE_T PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{sizeof counters};
    return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? counters.PeakWorkingSetSize
               : 0;
}

}  // namespace

void PhaseBegin(Phase phase) {
    PhaseRecord* record = Record();
    if (!record) return;
    auto i = static_cast<int>(phase);
    record->open[i] = Counter();
    if (!record->first[i]) {
        record->first[i] = record->open[i];
        record->peakAtStart[i] = PeakWorkingSet();
    }
}

void PhaseEnd(Phase phase) {
    PhaseRecord* record = Record();
    auto i = static_cast<int>(phase);
    if (!record || !record->open[i]) return;
    record->last[i] = Counter();
    record->spent[i] += record->last[i] - record->open[i];
    record->open[i] = 0;
    record->peakAtEnd[i] = PeakWorkingSet();
}

void StartupMark(StartupStep step) {
    // Read before the section is made: its making is not the step's.
    LONGLONG now = Counter();
    static StartupRecord* record = Section<StartupRecord>(kStartupRecordPrefix);
    if (record) record->at[static_cast<int>(step)] = now;
}
