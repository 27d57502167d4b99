#include "base/Text.h"

#include "base/Format.h"
#include "base/Memory.h"

#include <cstring>

Text AllocateText(size_t size) {
    return Text(static_cast<char*>(AllocateBlock(size)));
}

Text CopyText(const char* text) {
    return ConcatText({text});
}

std::wstring WideFromGbk(const char* text) {
    if (IsEmptyText(text)) return {};
    // The length -1 makes the count include the terminator: "AB" gives 3, and the string is made
    // with 2 characters.
    int n = MultiByteToWideChar(kTextCodePage, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    // The terminator lands on the string's own.
    std::wstring wide(static_cast<size_t>(n - 1), L'\0');
    MultiByteToWideChar(kTextCodePage, 0, text, -1, wide.data(), n);
    return wide;
}

GbkConversion GbkFromWide(std::wstring_view wide) {
    GbkConversion out;
    // An empty input leaves `text` null and `exact` true, so a caller needing a pointer wraps it
    // in TextOrEmpty.
    if (wide.empty()) return out;
    int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    // With an explicit size the count excludes a terminator, hence the extra byte below and the
    // zero written by hand.
    int n = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, "?",
                                &usedDefault);
    size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    out.text = AllocateText(length + 1);
    if (n > 0)
        WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.text.get(), n, "?",
                            &usedDefault);
    out.text.get()[length] = '\0';
    out.exact = n > 0 && !usedDefault;
    return out;
}

Text ConcatText(std::initializer_list<const char*> parts) {
    size_t length = 0;
    // The first pass measures and the second copies, so one block suffices; null parts add
    // nothing.
    for (const char* part : parts) length += part ? strlen(part) : 0;
    Text result = AllocateText(length + 1);
    char* out = result.get();
    for (const char* part : parts) {
        if (!part) continue;
        size_t n = strlen(part);
        memcpy(out, part, n);
        out += n;
    }
    *out = '\0';
    return result;
}

int CompareText(const char* a, const char* b) {
    if (IsEmptyText(a)) return IsEmptyText(b) ? 0 : -1;
    if (IsEmptyText(b)) return 1;
    for (;; ++a, ++b) {
        // Compared unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        auto ca = static_cast<unsigned char>(*a);
        auto cb = static_cast<unsigned char>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

Text IntToText(int32_t n) {
    DecimalText number;
    FormatDecimal(n, number);
    return CopyText(number);
}

const char* FindLastBackslash(const char* path, UINT codePage) {
    const char* last = nullptr;
    for (const char* p = path; p && *p; p = CharNextExA(static_cast<WORD>(codePage), p, 0)) {
        if (*p == '\\') last = p;
    }
    return last;
}

bool EndsWithBackslash(const char* path, UINT codePage) {
    if (IsEmptyText(path)) return false;
    const char* last = FindLastBackslash(path, codePage);
    return last && last[1] == '\0';
}

Text SystemErrorText(DWORD error) {
    wchar_t* buffer = nullptr;
    constexpr DWORD kFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    for (LANGID language :
         {static_cast<LANGID>(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)), LANGID{0}}) {
        if (FormatMessageW(kFlags, nullptr, error, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr))
            break;
        buffer = nullptr;
    }
    if (!buffer) {
        DecimalText number;
        FormatDecimal(error, number);
        return ConcatText({"系统没有此错误的说明（错误代码 ", number, "）。"});
    }
    std::wstring_view text(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    Text result = std::move(GbkFromWide(text).text);
    LocalFree(buffer);
    return result;
}
