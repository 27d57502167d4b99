// Decimal digits of a number, and a text appended within a fixed buffer: without
// the heap and without the C library's formatting, so that a refused allocation and
// the runtime error can still be told.
#pragma once

#include <cstddef>
#include <cstdint>

using DecimalText = char[24];
void FormatDecimal(int64_t value, DecimalText& out);
void AppendText(char* out, size_t capacity, const char* text);
