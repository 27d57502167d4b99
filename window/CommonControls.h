// The common controls (comctl32), loaded from the system folder at run time: the DLL
// is not one of the system's known DLLs, so a static import would be looked for
// beside the installer first and a planted copy would run with its rights. Only the
// progress bar needs it; the standard controls are user32's own.
#pragma once

namespace comctl {

// Loads the DLL once and registers the progress bar's class; false when the system
// folder has no usable comctl32.
bool Load();

}  // namespace comctl
