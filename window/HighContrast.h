// Whether the user asked for high contrast (SPI_GETHIGHCONTRAST): the window then
// paints in the system's colours instead of its own.
#pragma once

bool SystemHighContrast();
