#include "extract/EntryPath.h"

#include "base/Text.h"

#include <algorithm>
#include <cstring>

bool IsReservedDeviceName(std::string_view component) {
    size_t size = std::min(component.find('.'), component.size());
    while (size > 0 && component[size - 1] == ' ') --size;
    char upper[7];
    if (size < 3 || size > sizeof upper) return false;
    for (size_t i = 0; i < size; ++i) {
        char c = component[i];
        upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    // The console's own names, which Win32 callers open as the console.
    if ((size == 6 && memcmp(upper, "CONIN$", 6) == 0) || (size == 7 && memcmp(upper, "CONOUT$", 7) == 0))
        return true;
    // Three letters alone, or three letters and a digit (0 too). The superscript
    // digits that Windows also reserves after COM and LPT have no GBK form, so no
    // name read as GBK holds them.
    if (size != 3 && (size != 4 || upper[3] < '0' || upper[3] > '9')) return false;
    for (const char* name = size == 3 ? "CONPRNAUXNUL" : "COMLPT"; *name; name += 3)
        if (memcmp(upper, name, 3) == 0) return true;
    return false;
}

bool NamesTargetItself(const char* name) {
    for (const char* p = name; *p; p = NextChar(p)) {
        bool separator = *p == '/' || *p == '\\';
        bool dotAlone = *p == '.' && (p == name || p[-1] == '/' || p[-1] == '\\') &&
                        (p[1] == '\0' || p[1] == '/' || p[1] == '\\');
        if (!separator && !dotAlone) return false;
    }
    return true;
}

std::string OutputPathOf(const char* targetFolder, const char* entryName) {
    const char* name = TextOrEmpty(entryName);
    if (strchr(name, ':')) return {};  // a drive or a stream
    std::string out = TextOrEmpty(targetFolder);
    if (!EndsWithBackslash(out.c_str())) out += '\\';
    const size_t folder = out.size();
    // The name's components, split character by character at either separator and
    // put after the folder as they come.
    const char* part = name;
    for (const char* p = name;; p = NextChar(p)) {
        if (*p && *p != '/' && *p != '\\') continue;
        size_t size = static_cast<size_t>(p - part);
        size_t kept = size;
        while (kept > 0 && (part[kept - 1] == '.' || part[kept - 1] == ' ')) --kept;
        if (kept == 0) {
            // "" and "." add nothing; ".." would climb. The system drops a
            // component's trailing dots and spaces, so ".. ", "..." or " " would
            // climb or vanish: they are refused too.
            if (size > 1 || (size == 1 && *part != '.')) return {};
        } else {
            // "a. " is "a".
            if (IsReservedDeviceName({part, kept})) return {};
            if (out.size() > folder) out += '\\';
            out.append(part, kept);
        }
        if (!*p) break;
        part = p + 1;
    }
    if (out.size() == folder || out.size() > kMaxPath) return {};
    return out;
}
