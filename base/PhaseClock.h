// Where the time between the install click and the finish page goes, and where the
// start-up's, for the benchmark. The installer marks the start and the end of each step; in setup.exe
// the marks do nothing (this file's functions are empty and vanish at the link),
// while the benchmark's installer links a clock of its own in their place
// (tests/bench/PhaseClockShared.cpp) that publishes them to the benchmark's driver.
#pragma once

enum class Phase {
    Handler,       // the install handler, from its start to its return
    Checks,        // the archive's listing and the checks before anything is written
    Staging,       // temp.dat written
    TargetLevels,  // the folders from the drive's root down to the extraction's folder held
    Extraction,    // the entries inflated and written
    List,          // the list of what was installed written
    Swap,          // the new folder renamed in, the earlier one set aside
    PageSwitch,    // the installing page shown, and the finish page
    Count,
};

void PhaseBegin(Phase phase);
void PhaseEnd(Phase phase);

// The start-up's steps, in their order, each marked when it ends.
enum class StartupStep {
    Entered,         // WinMain reached: the loader and the C++ runtime's start-up
    LockedDown,      // the DLL search and the link policy set
    SingleInstance,  // the mutex looked at
    Ole,             // OLE initialised
    ProgramFolder,   // the program folder found and held
    FormData,        // the form data read and its handlers resolved
    WindowMade,      // the window and the controls of its first paint created
    Shown,           // the first paint composed, the window shown and painted
    LateControls,    // the controls of the other pages created
    Activated,       // the window activated
    Recovered,       // what an earlier run left beside the folder undone or finished
    LoopEntered,     // the message loop's first wait
    Count,
};

void StartupMark(StartupStep step);

// Marks one step for as long as it lives.
class PhaseScope {
   public:
    explicit PhaseScope(Phase phase) : phase_(phase) { PhaseBegin(phase); }
    ~PhaseScope() { PhaseEnd(phase_); }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

   private:
    Phase phase_;
};
