// The staging of the installer built for the failing-read test of its own file:
// the reads of setup.exe's bytes fail half-way through the payload, as they do when
// the drive that holds it goes away.
#define ORVIK_TEST_FAILING_IMAGE_READ
#include "payload/Payload.cpp"
