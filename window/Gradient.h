// The colour of one row of a vertical gradient with three evenly spaced stops.
#pragma once

#include <cstdint>

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Row y of a gradient of height h over the stops c0, c1, c2: the segment length is
// h / 2, the segment index y / length and the fraction the remainder / length; each
// channel is c[index] + fraction * (c[index + 1] - c[index]), truncated. Rows whose
// index would pass the last segment take c2.
Rgb GradientRow(int y, int h, const Rgb (&stops)[3]);
