// The high-contrast switch of the form viewer built for the high-contrast test:
// always on, as the system's would be with a high-contrast scheme chosen.
#define ORVIK_TEST_FORCED_HIGH_CONTRAST
#include "window/HighContrast.cpp"
