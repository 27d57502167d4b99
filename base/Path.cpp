#include "base/Path.h"

#include <windows.h>

size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return 3;
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return 0;
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2 || server + 1 >= path.size()) return 0;
    size_t share = path.find(L'\\', server + 1);
    if (share == server + 1) return 0;
    return share == std::wstring::npos ? path.size() : share + 1;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L'\\' + name;
}

std::wstring ParentOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size()) return {};  // a drive root has none
    // "C:\x" has the parent "C:\", not "C:" (the current directory of drive C).
    return slash == 2 && path[1] == L':' ? path.substr(0, 3) : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool IsAbsoluteFolderPath(const std::wstring& path) {
    return RootLength(path) > 0;
}

bool LiesInside(const std::wstring& finalPath, const std::wstring& folderFinal) {
    if (folderFinal.empty() || finalPath.size() < folderFinal.size()) return false;
    if (!SameName(finalPath.substr(0, folderFinal.size()), folderFinal)) return false;
    return finalPath.size() == folderFinal.size() || folderFinal.back() == L'\\' ||
           finalPath[folderFinal.size()] == L'\\';
}

std::wstring LongPath(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    // A share's path, \\server\share, becomes \\?\UNC\server\share.
    bool share = path.compare(0, 2, L"\\\\") == 0;
    std::wstring out = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    out.append(path, share ? 1 : 0);
    return out;
}

std::wstring NameKey(const std::wstring& name) {
    std::wstring key = name;
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}
