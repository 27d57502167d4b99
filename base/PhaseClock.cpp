#include "base/PhaseClock.h"

// setup.exe keeps no clock: the benchmark's installer links its own in place of this
// file (which must hold nothing else, so that the library's member is then not taken).
void PhaseBegin(Phase) {}
void PhaseEnd(Phase) {}
void StartupMark(StartupStep) {}
