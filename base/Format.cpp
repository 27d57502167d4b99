/*
 * Writes integers as decimal digits and appends text to fixed buffers, cutting off what does not
 * fit.
 */
#include "base/Format.h"

#include <cstring>

void FormatDecimal(int64_t value, DecimalText& out) {
    // Built from the end; the magnitude as unsigned, so the smallest value negates.
    char digits[24];
    size_t n = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    size_t at = 0;
    if (value < 0) out[at++] = '-';
    while (n) out[at++] = digits[--n];
    out[at] = '\0';
}

void AppendText(char* out, size_t capacity, const char* text) {
    size_t at = strlen(out);
    // `out` must already be terminated; one byte stays reserved, so capacity 8 holds at most 7
    // characters.
    for (; text && *text && at + 1 < capacity; ++text) out[at++] = *text;
    out[at] = '\0';
}
