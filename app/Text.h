// Texts of the runtime: zero-terminated byte strings in the process's ANSI code page
// (GBK for every text of the installer). The empty text and an absent one (null)
// are one value. A returned Text is a new block owned by the caller.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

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

// New text of `size` bytes from the process heap; reports a runtime error when the
// heap refuses, so callers never see a null block.
Text AllocateText(size_t size);
Text CopyText(const char* text);

Text ConcatText(std::initializer_list<const char*> parts);
int CompareText(const char* a, const char* b);
Text IntToText(int32_t n);

// The last backslash of `path` as a character of the ANSI code page, so that the
// trail byte of a double-byte character is never taken for one; null when none.
const char* FindLastBackslash(const char* path, UINT codePage = CP_ACP);
bool EndsWithBackslash(const char* path, UINT codePage = CP_ACP);

// The message of a failed allocation, "分配 N 字节内存失败!".
using AllocationFailureMessage = char[64];
void FormatAllocationFailure(size_t size, AllocationFailureMessage& out);
// The runtime error of a refused allocation: the box, then exit code -1. Uses no heap.
[[noreturn]] void ReportAllocationFailure(const char* message);
