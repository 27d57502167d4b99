#include "window/HighContrast.h"

#include <windows.h>

// Alone in its file: the test build of the form viewer links its own copy, which
// reports high contrast on, as Wine never does.
bool SystemHighContrast() {
#ifdef ORVIK_TEST_FORCED_HIGH_CONTRAST
    return true;
#else
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
#endif
}
