#include "update/Names.h"

#include "base/Path.h"

#include <algorithm>

bool IsDriveRoot(const std::wstring& path) {
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

size_t GbkBytes(const std::wstring& text) {
    if (text.empty()) return 0;
    return static_cast<size_t>(WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()),
                                                   nullptr, 0, nullptr, nullptr));
}

// The folders beside the target are named after it and take no more bytes than its
// name: the extraction's paths in the new folder are then no longer than those in
// the target. "OrvikBrowser" has "OrvikBro.new" and "OrvikBro.old" beside it. (No
// "~": a path that holds one may be a short name for another, and is extracted on
// one thread.)
std::wstring SiblingStem(const std::wstring& name) {
    std::wstring stem = name;
    size_t bytes = GbkBytes(name);
    if (bytes < 5) return stem;  // a very short name gets longer ones beside it
    while (!stem.empty() && GbkBytes(stem) + 4 > bytes) stem.pop_back();
    return stem;
}

std::wstring SiblingName(const std::wstring& stem, const wchar_t* role, int index) {
    if (index == 0) return stem + L"." + role;
    wchar_t suffix[5] = {L'.', role[0], static_cast<wchar_t>(L'0' + index / 10),
                         static_cast<wchar_t>(L'0' + index % 10), 0};
    return stem + suffix;
}

// A name that SiblingName could have given, for either role.
bool IsSiblingName(const std::wstring& name, const std::wstring& stem) {
    if (name.size() != stem.size() + 4 || !SameName(name.substr(0, stem.size()), stem)) return false;
    std::wstring suffix = NameKey(name.substr(stem.size()));
    if (suffix == L".NEW" || suffix == L".OLD") return true;
    return suffix[0] == L'.' && (suffix[1] == L'N' || suffix[1] == L'O') && iswdigit(suffix[2]) &&
           iswdigit(suffix[3]);
}

bool IsProgramFile(const std::wstring& name) {
    static constexpr const wchar_t* kKinds[] = {L".EXE", L".DLL", L".OCX", L".CPL", L".SCR", L".SYS", L".DRV",
                                                L".COM", L".AX",  L".ACM", L".MUI", L".TSP", L".EFI"};
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name.find(L'\\', dot) != std::wstring::npos) return false;
    std::wstring extension = NameKey(name.substr(dot));
    for (const wchar_t* kind : kKinds)
        if (extension == kind) return true;
    return false;
}

// Keys sorted for a binary search; by heap sort, whose code is half the size of
// std::sort's and which sorted keys in an archive's order as fast.
void SortKeys(std::vector<std::wstring>& keys) {
    std::make_heap(keys.begin(), keys.end());
    std::sort_heap(keys.begin(), keys.end());
}

bool HasKey(const std::vector<std::wstring>& sorted, const std::wstring& key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}
