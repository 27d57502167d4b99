#include "extract/EntryPath.h"

#include "base/Text.h"

bool IsReservedDeviceName(std::string component) {
    size_t dot = component.find('.');
    if (dot != std::string::npos) component.resize(dot);
    while (!component.empty() && component.back() == ' ') component.pop_back();
    for (char& c : component) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (component == "CON" || component == "PRN" || component == "AUX" || component == "NUL") return true;
    if (component.size() == 4 && (component.compare(0, 3, "COM") == 0 || component.compare(0, 3, "LPT") == 0))
        return component[3] >= '1' && component[3] <= '9';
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
    std::string name = TextOrEmpty(entryName);
    if (name.find(':') != std::string::npos) return {};  // a drive or a stream
    std::string out = TextOrEmpty(targetFolder);
    if (!EndsWithBackslash(out.c_str())) out += '\\';
    // The name's components, split character by character at either separator and
    // put after the folder as they come.
    bool any = false;
    std::string part;
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (part.empty() || part == ".") {
            part.clear();
            return true;
        }
        // The system drops a component's trailing dots and spaces: "a. " is "a",
        // and ".. " or "..." would climb or vanish, so they are refused.
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
        if (part.empty() || part == "..") return false;
        if (IsReservedDeviceName(part)) return false;
        if (any) out += '\\';
        out += part;
        any = true;
        part.clear();
        return true;
    };
    for (const char* p = name.c_str(); *p;) {
        const char* next = NextChar(p);
        if (*p == '/' || *p == '\\') {
            if (!flush()) return {};
        } else {
            part.append(p, next);
        }
        p = next;
    }
    if (!flush() || !any) return {};
    if (out.size() > kMaxPath) return {};
    return out;
}
