#include "base/Folder.h"

#include "base/FileEntry.h"

#include <sddl.h>

namespace {

// Listing a folder and reading its attributes is all a held level needs; it shares
// reading and writing (files are made in it) but not deletion, so no other process
// can open it to rename or delete it.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

bool SameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L'\\' + name;
}

std::wstring LastComponent(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The length of the root of an absolute path: "C:\" (3) or "\\server\share\"; 0
// when the path is not absolute.
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return 3;
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return 0;
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return 0;
    size_t share = path.find(L'\\', server + 1);
    if (share == server + 1) return 0;
    return share == std::wstring::npos ? 0 : share + 1;
}

}  // namespace

std::wstring FinalPathOf(HANDLE handle) {
    wchar_t small[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleW(handle, small, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < MAX_PATH) return std::wstring(small, length);
    std::wstring large(length, L'\0');
    length = GetFinalPathNameByHandleW(handle, large.data(), length, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= large.size()) return {};
    large.resize(length);
    return large;
}

bool LiesInside(const std::wstring& finalPath, const std::wstring& folderFinal) {
    if (folderFinal.empty() || finalPath.size() < folderFinal.size()) return false;
    if (!SameText(finalPath.substr(0, folderFinal.size()), folderFinal)) return false;
    return finalPath.size() == folderFinal.size() || folderFinal.back() == L'\\' ||
           finalPath[folderFinal.size()] == L'\\';
}

DWORD OpenFolderLevel(const std::wstring& path, const HeldFolder* parent, HeldFolder& out, DWORD access) {
    out.Release();
    UniqueFile folder(CreateFileW(path.c_str(), kFolderAccess | access, kFolderSharing, nullptr,
                                  OPEN_EXISTING, kNoFollow, nullptr));
    if (!folder) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.get(), &info)) return GetLastError();
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kRedirectedError;
    std::wstring final = FinalPathOf(folder.get());
    if (final.empty()) return GetLastError() ? GetLastError() : kRedirectedError;
    // A link that the system followed all the same (as Wine does with a Unix link)
    // shows in where the folder really lies.
    if (parent && !SameText(final, Joined(parent->FinalPath(), LastComponent(path)))) return kRedirectedError;
    out.handle_ = std::move(folder);
    out.final_ = std::move(final);
    return ERROR_SUCCESS;
}

UniqueSecurityDescriptor ProtectedFolderDescriptor() {
    // P: nothing inherited from above; OICI: every ACE passes to the files and
    // folders within. 0x1200a9 is FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
    constexpr wchar_t kDescriptor[] = L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kDescriptor, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return UniqueSecurityDescriptor();
    return UniqueSecurityDescriptor(descriptor);
}

DWORD CreateProtectedFolder(const std::wstring& path, const HeldFolder& parent, HeldFolder& out,
                            DWORD access) {
    out.Release();
    UniqueSecurityDescriptor descriptor = ProtectedFolderDescriptor();
    if (!descriptor) return GetLastError();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!CreateDirectoryW(path.c_str(), &attributes)) return GetLastError();
    return OpenFolderLevel(path, &parent, out, access);
}

DWORD HoldFolderPath(const std::wstring& path, std::vector<HeldFolder>& levels, std::wstring* failedLevel) {
    levels.clear();
    auto fail = [&](const std::wstring& level, DWORD error) {
        if (failedLevel) *failedLevel = level;
        levels.clear();
        return error;
    };
    size_t root = RootLength(path);
    if (root == 0) return fail(path, ERROR_BAD_PATHNAME);
    HeldFolder held;
    // The root of the drive or share is where the path starts; it is not checked.
    if (DWORD error = OpenFolderLevel(path.substr(0, root), nullptr, held))
        return fail(path.substr(0, root), error);
    levels.push_back(std::move(held));
    for (size_t at = root; at < path.size();) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        if (end > at) {
            std::wstring level = path.substr(0, end);
            DWORD error = OpenFolderLevel(level, &levels.back(), held);
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                error = CreateProtectedFolder(level, levels.back(), held);
                // Made by another process since: it is checked as any existing level.
                if (error == ERROR_ALREADY_EXISTS) error = OpenFolderLevel(level, &levels.back(), held);
            }
            if (error) return fail(level, error);
            levels.push_back(std::move(held));
        }
        at = end + 1;
    }
    return ERROR_SUCCESS;
}

DWORD OpenOutputFile(const std::wstring& path, const std::wstring& folderFinal, DWORD attributes,
                     UniqueFile& out) {
    out.reset();
    constexpr DWORD kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
    // A new file first (the usual case: one call); CREATE_NEW never follows a link,
    // not even one that leads nowhere. Only then is what stands at the name opened.
    UniqueFile file(CreateFileW(path.c_str(), kAccess, 0, nullptr, CREATE_NEW, attributes, nullptr));
    bool existed = !file && GetLastError() == ERROR_FILE_EXISTS;
    if (existed) {
        file.reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
        // Something stands at the name that cannot be opened as itself: a link that
        // leads nowhere.
        if (!file && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
            return kRedirectedError;
    }
    if (!file && existed && GetLastError() == ERROR_ACCESS_DENIED) {
        // An earlier read-only file refuses to be written: once it is known to be
        // what its name says, its attributes are reset through a handle of its own.
        UniqueFile earlier(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!earlier) return ERROR_ACCESS_DENIED;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(earlier.get(), &info)) return GetLastError();
        if (info.nNumberOfLinks != 1 || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !LiesInside(FinalPathOf(earlier.get()), folderFinal))
            return kRedirectedError;
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(earlier.get(), FileBasicInfo, &basic, sizeof basic))
            return ERROR_ACCESS_DENIED;
        earlier.reset();
        file.reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    }
    if (!file) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return GetLastError();
    bool own = info.nNumberOfLinks == 1 && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
               LiesInside(FinalPathOf(file.get()), folderFinal);
    if (!own) {
        // What stood there is left as it was; a file this call made goes again.
        if (!existed) DeleteOnClose(file.get());
        return kRedirectedError;
    }
    if (existed && (info.nFileSizeHigh || info.nFileSizeLow)) {
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
            return GetLastError();
    }
    out = std::move(file);
    return ERROR_SUCCESS;
}
