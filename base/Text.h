// Texts of the runtime: zero-terminated byte strings in GBK (code page 936), whatever
// the system's ANSI code page is. The empty text and an absent one (null) are one
// value. A returned Text is a new block owned by the caller. At the boundary to
// Windows every text goes through WideFromGbk and GbkFromWide, and every call that
// takes or returns a text is a "W" call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

struct TextDeleter {
    void operator()(char* text) const { HeapFree(GetProcessHeap(), 0, text); }
};
using Text = std::unique_ptr<char[], TextDeleter>;

// A view that accepts an absent text wherever a text is expected.
inline const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}
inline bool IsEmptyText(const char* text) {
    return !text || !*text;
}

// The code page of every text of the installer, named, never the system's own.
constexpr UINT kTextCodePage = 936;

// A GBK text as UTF-16 for Windows.
std::wstring WideFromGbk(const char* text);
// A text from Windows as GBK. A character that GBK cannot hold is not guessed at (no
// nearest look-alike): it stands as "?", which no Windows path can hold, and `exact`
// says so.
struct GbkConversion {
    Text text;
    bool exact = true;
};
GbkConversion GbkFromWide(std::wstring_view wide);

// The next character of a GBK text: a lead byte takes its trail byte along.
inline const char* NextChar(const char* p) {
    return CharNextExA(kTextCodePage, p, 0);
}

// A block of `size` bytes from the process heap, for texts and for every `new` of
// the program (base/Memory.cpp); a refusal is reported as the runtime error, so the
// result is never null.
void* AllocateBlock(size_t size);

// New text of `size` bytes from the process heap; reports a runtime error when the
// heap refuses, so callers never see a null block.
Text AllocateText(size_t size);
Text CopyText(const char* text);

Text ConcatText(std::initializer_list<const char*> parts);
int CompareText(const char* a, const char* b);
Text IntToText(int32_t n);

// The last backslash of `path` as a character of its code page, so that the
// trail byte of a double-byte character is never taken for one; null when none.
const char* FindLastBackslash(const char* path, UINT codePage = kTextCodePage);
bool EndsWithBackslash(const char* path, UINT codePage = kTextCodePage);

// Decimal digits of a number, and a text appended within a fixed buffer: without
// the heap and without the C library's formatting.
using DecimalText = char[24];
void FormatDecimal(int64_t value, DecimalText& out);
void AppendText(char* out, size_t capacity, const char* text);

// The system's own text for a Win32 error code, in Chinese where the system has it,
// else in its default language, without the trailing line break; "错误 N" when the
// system has none.
Text SystemErrorText(DWORD error);

// The message of a failed allocation, "分配 N 字节内存失败!".
using AllocationFailureMessage = char[64];
void FormatAllocationFailure(size_t size, AllocationFailureMessage& out);
