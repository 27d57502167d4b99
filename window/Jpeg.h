// Baseline JPEG pictures of the window (the logo and the graphic-button pictures),
// decoded with libjpeg from the executable's resources.
#pragma once

#include "base/Handle.h"

#include <cstdint>
#include <vector>

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;  // top-down rows of width * 3 bytes, no padding
};

// False when the bytes are no JPEG that libjpeg can decode.
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedPicture& out);
// A top-down DIB section of `bitCount` bits a pixel, its bits in `*bits`; empty on
// failure.
UniqueBitmap MakeTopDownDib(int width, int height, int bitCount, void** bits);
// A 24-bit top-down DIB section of the named RCDATA resource; empty on failure.
UniqueBitmap LoadJpegResource(const char* name, SIZE* size = nullptr);
// The picture for a window at `dpi`: above 96 DPI the one drawn at twice the size
// (the resource `name` with "_2X" appended) where the executable has it, else the
// named one. `*layout` is its size in the 96-DPI layout (half its own for a 2x
// picture), `*size` its own.
UniqueBitmap LoadJpegForDpi(const char* name, int dpi, SIZE* size, SIZE* layout);
// The picture selected in `source`, `from` large, over `width` x `height` at the
// origin of `target`: copied as it is at its own size, else stretched with
// halftoning; false when the system refuses.
bool StretchPicture(HDC target, int width, int height, HDC source, SIZE from);
