// The start-up of the installer built for the swap tests: it never finds a running
// installer's window, as an installer of another session (fast user switching,
// remote desktop) does not, so two of them run at once.
#define ORVIK_TEST_OTHER_SESSION
#include "app/Main.cpp"
