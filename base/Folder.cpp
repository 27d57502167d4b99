#include "base/Folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// A file of one link, no reparse point, that lies inside `folderFinal`.
bool IsOwnFile(HANDLE file, const std::wstring& folderFinal, BY_HANDLE_FILE_INFORMATION& info) {
    if (!GetFileInformationByHandle(file, &info)) return false;
    return info.nNumberOfLinks == 1 && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && LiesInside(FinalPathOf(file), folderFinal);
}

// Normal attributes for an open file (its times as they are), so that a read-only
// one can be written or removed.
bool SetNormalAttributes(HANDLE file) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

}  // namespace

std::wstring FinalPathOf(HANDLE handle) {
    constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring path(MAX_PATH, L'\0');
    // A buffer too small gives the size it needs (with the terminator, says the
    // documentation; Wine leaves it out): tried again with room for both.
    for (int tries = 0; tries < 3; ++tries) {
        DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), kFlags);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.assign(length + 1, L'\0');
    }
    return {};
}

bool LiesDirectlyIn(const std::wstring& finalPath, const HeldFolder& folder, const std::wstring& path) {
    return !finalPath.empty() && !folder.FinalPath().empty() &&
           SameName(finalPath, JoinPath(folder.FinalPath(), NameOf(path)));
}

namespace {

ReparseFactsReader& FactsReader() {
    static ReparseFactsReader reader = nullptr;
    return reader;
}

// The mount point's reparse data, as ntifs.h lays it out.
struct MountPointData {
    ULONG tag;
    USHORT dataLength, reserved;
    USHORT substituteOffset, substituteLength, printOffset, printLength;
    WCHAR names[1];
};

bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// The facts of the level `folder` (opened as itself) at `path`: read through an
// opening of its own with READ_CONTROL, which must be the same entry.
DWORD FactsOf(HANDLE folder, const std::wstring& path, DWORD attributes, ReparseFacts& facts) {
    facts = ReparseFacts();
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !FactsReader()) return ERROR_SUCCESS;
    UniqueFile entry(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, kNoFollow, nullptr));
    if (!entry) return GetLastError();
    if (!SameFile(entry.get(), folder)) return kRedirectedError;
    return FactsReader() ? FactsReader()(entry.get(), path, facts) : ReadReparseFacts(entry.get(), facts);
}

// A second opening of a trusted reparse point's level: the folder it leads to.
DWORD OpenThrough(const std::wstring& path, DWORD access, UniqueFile& out, std::wstring& final,
                  DWORD& volume) {
    out.reset(CreateFileW(path.c_str(), kFolderAccess | access, kFolderSharing, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!out) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(out.get(), &info)) return GetLastError();
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    // A reparse point that leads to another is not followed further.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kRedirectedError;
    volume = info.dwVolumeSerialNumber;
    final = FinalPathOf(out.get());
    return final.empty() ? kRedirectedError : ERROR_SUCCESS;
}

}  // namespace

bool IsTrustedReparsePoint(const ReparseFacts& facts) {
    if (!facts.reparse) return true;
    return facts.tag == IO_REPARSE_TAG_MOUNT_POINT && (facts.volume || facts.ownedByAdministrators);
}

void SetReparseFactsReader(ReparseFactsReader reader) {
    FactsReader() = reader;
}

DWORD ReadReparseFacts(HANDLE entry, ReparseFacts& out) {
    out = ReparseFacts();
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ERROR_SUCCESS;
    out.reparse = true;
    out.tag = tag.ReparseTag;
    if (out.tag != IO_REPARSE_TAG_MOUNT_POINT) return ERROR_SUCCESS;
    // A volume's mount point leads to "\??\Volume{GUID}\"; a junction to a folder's path.
    std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!DeviceIoControl(entry, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                         static_cast<DWORD>(data.size()), &got, nullptr))
        return GetLastError();
    const auto* mount = reinterpret_cast<const MountPointData*>(data.data());
    size_t offset = offsetof(MountPointData, names);
    if (got >= offset && mount->substituteOffset + mount->substituteLength <= got - offset) {
        std::wstring substitute(mount->names + mount->substituteOffset / sizeof(WCHAR),
                                mount->substituteLength / sizeof(WCHAR));
        out.volume = substitute.compare(0, 11, L"\\??\\Volume{") == 0;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return ERROR_SUCCESS;  // an owner that cannot be read is nobody's trusted one
    UniqueSecurityDescriptor held(descriptor);
    // TrustedInstaller is the service SID NT SERVICE\TrustedInstaller.
    PSID trustedInstaller = nullptr;
    ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                           &trustedInstaller);
    UniqueSecurityDescriptor heldSid(trustedInstaller);
    out.ownedByAdministrators = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                          IsWellKnownSid(owner, WinLocalSystemSid) ||
                                          (trustedInstaller && EqualSid(owner, trustedInstaller)));
    return ERROR_SUCCESS;
}

DWORD OpenFolderLevel(const std::wstring& path, const HeldFolder* parent, HeldFolder& out, DWORD access) {
    out.Release();
    UniqueFile folder(CreateFileW(path.c_str(), kFolderAccess | access, kFolderSharing, nullptr,
                                  OPEN_EXISTING, kNoFollow, nullptr));
    // A handle that may rename the folder holds it already (the installer's own,
    // for a swap later): this one shares deletion with it. That handle keeps
    // everybody else's out while it is open, and the checks below still hold.
    if (!folder && GetLastError() == ERROR_SHARING_VIOLATION)
        folder.reset(CreateFileW(path.c_str(), kFolderAccess | access, kFolderSharing | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, kNoFollow, nullptr));
    if (!folder) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.get(), &info)) return GetLastError();
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    ReparseFacts facts;
    if (DWORD error = FactsOf(folder.get(), path, info.dwFileAttributes, facts)) return error;
    if (!IsTrustedReparsePoint(facts)) return kRedirectedError;
    std::wstring final = FinalPathOf(folder.get());
    if (final.empty()) return GetLastError() ? GetLastError() : kRedirectedError;
    // A link that the system followed all the same (as Wine does with a Unix link)
    // shows in where the folder really lies; a trusted reparse point, opened as
    // itself, lies at its own name.
    if (parent && !LiesDirectlyIn(final, *parent, path)) return kRedirectedError;
    if (facts.reparse) {
        // The point itself held sharing reading only: nobody else can open it to
        // write its reparse data, rename or delete it.
        UniqueFile point(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, kNoFollow, nullptr));
        if (!point) return GetLastError();
        if (!SameFile(point.get(), folder.get())) return kRedirectedError;
        UniqueFile through;
        if (DWORD error = OpenThrough(path, access, through, final, info.dwVolumeSerialNumber)) return error;
        out.point_ = std::move(point);
        folder = std::move(through);
    }
    out.handle_ = std::move(folder);
    out.final_ = std::move(final);
    out.volume_ = info.dwVolumeSerialNumber;
    return ERROR_SUCCESS;
}

UniqueSecurityDescriptor ProtectedFolderDescriptor() {
    // P: nothing inherited from above; OICI: every ACE passes to the files and
    // folders within. 0x1200a9 is FILE_GENERIC_READ | FILE_GENERIC_EXECUTE. As in
    // Program Files, the browser's sandboxed processes (ALL APPLICATION PACKAGES and
    // ALL RESTRICTED APPLICATION PACKAGES) read and map its files; their SIDs are
    // written out, since Windows 7's parser knows no alias for them.
    constexpr wchar_t kDescriptor[] =
        L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
        L"(A;OICI;0x1200a9;;;S-1-15-2-1)(A;OICI;0x1200a9;;;S-1-15-2-2)";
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
    return CreateFolderIn(parent, NameOf(path), descriptor.get(), out, access);
}

DWORD HoldFolderPath(const std::wstring& path, std::vector<HeldFolder>& levels, std::wstring* failedLevel,
                     bool makeMissing) {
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
            if (!makeMissing && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
                // The levels that exist stay held.
                if (failedLevel) *failedLevel = level;
                return ERROR_PATH_NOT_FOUND;
            }
            if (makeMissing && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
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
                     UniqueFile& out, bool* created, FunctionRef<bool()> beforeOpening, HANDLE folder) {
    out.reset();
    if (created) *created = false;
    constexpr DWORD kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES;
    // A new file first (the usual case: one call); CREATE_NEW never follows a link,
    // not even one that leads nowhere. Only then is what stands at the name opened.
    // Made relative to its held folder, a new file lies where its name says.
    UniqueFile file;
    DWORD error = ERROR_SUCCESS;
    if (folder) {
        error = CreateFileIn(folder, NameOf(path), kAccess, attributes, file);
        if (!error) {
            if (created) *created = true;
            out = std::move(file);
            return ERROR_SUCCESS;
        }
    } else {
        file.reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, CREATE_NEW, attributes, nullptr));
        error = file ? ERROR_SUCCESS : GetLastError();
    }
    // Wine refuses a new read-only file over an existing one as access denied.
    bool existed = error == ERROR_FILE_EXISTS || error == ERROR_ACCESS_DENIED;
    if (existed && beforeOpening && !beforeOpening()) return ERROR_CANCELLED;
    if (existed) {
        file.reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
        DWORD opening = file ? ERROR_SUCCESS : GetLastError();
        // Something stands at the name that cannot be opened as itself: a link that
        // leads nowhere.
        if (opening == ERROR_FILE_NOT_FOUND || opening == ERROR_PATH_NOT_FOUND)
            return error == ERROR_FILE_EXISTS ? kRedirectedError : error;
        error = opening;
    }
    if (!file && error == ERROR_ACCESS_DENIED) {
        // An earlier read-only file refuses to be written: once it is known to be
        // what its name says, its attributes are reset through a handle of its own.
        // (Wine refuses to open a Unix link as itself in a drive of its prefix;
        // it is told as what it is.)
        UniqueFile earlier(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        // Read to be told only, through whatever the name leads to.
        if (!earlier)
            earlier.reset(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        if (!earlier) return ERROR_ACCESS_DENIED;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!IsOwnFile(earlier.get(), folderFinal, info)) return kRedirectedError;
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) || !SetNormalAttributes(earlier.get()))
            return ERROR_ACCESS_DENIED;
        earlier.reset();
        file.reset(CreateFileW(path.c_str(), kAccess, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
        if (!file) return GetLastError();
    }
    if (!file) return error;
    BY_HANDLE_FILE_INFORMATION info{};
    bool own = IsOwnFile(file.get(), folderFinal, info);
    if (!own) {
        // What stood there is left as it was; a file this call made goes again (a
        // read-only one once it is not).
        if (!existed) {
            SetNormalAttributes(file.get());
            DeleteOnClose(file.get());
        }
        return kRedirectedError;
    }
    if (existed && (info.nFileSizeHigh || info.nFileSizeLow)) {
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
            return GetLastError();
    }
    if (created) *created = !existed;
    out = std::move(file);
    return ERROR_SUCCESS;
}
