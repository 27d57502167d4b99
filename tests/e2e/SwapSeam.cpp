// The update of the installer built for the swap tests: what Wine cannot show (a
// folder rename that Windows refuses while a file inside is open, the programs the
// Restart Manager names) is read from "swap-seam.txt" beside the installer.
#define ORVIK_TEST_SWAP_SEAM
#include "update/Update.cpp"
