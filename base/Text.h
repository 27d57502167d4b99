// Texts of the runtime: zero-terminated byte strings in GBK (code page 936), whatever
// the system's ANSI code page is. The empty text and an absent one (null) are one
// value. A returned Text is a new block owned by the caller. At the boundary to
// Windows every text goes through WideFromGbk and GbkFromWide, and every call that
// takes or returns a text is a "W" call.
#pragma once

#include "base/CodePage.h"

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

// The system's own text for a Win32 error code, in Chinese where the system has it,
// else in its default language, without the trailing line break; when the system has
// none, a sentence that says so with the code, never the bare number.
Text SystemErrorText(DWORD error);
