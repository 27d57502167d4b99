// The form data reader of the installer built for the refused-allocation test: its
// first step asks for a block the heap cannot give.
#define ORVIK_TEST_REFUSED_ALLOCATION
#include "window/FormData.cpp"
