#include "base/Folder.h"

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>

namespace {

// Listing a folder and reading its attributes and access list is all a held level
// needs; it shares reading and writing (files are made in it) but not deletion, so no
// other process can open it to rename or delete it.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kNoFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
// The attributes a new file may be given (CreateFileW keeps the same ones: ntdef.h's
// FILE_ATTRIBUTE_VALID_FLAGS, which windows.h does not bring in).
constexpr DWORD kValidAttributes = 0x7fb7;

// The length of the root of an absolute path: "C:\" (3) or "\\server\share\" (the
// whole path when it ends at the share); 0 when the path is not absolute.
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

}  // namespace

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

bool LiesInside(const std::wstring& finalPath, const std::wstring& folderFinal) {
    if (folderFinal.empty() || finalPath.size() < folderFinal.size()) return false;
    if (!SameName(finalPath.substr(0, folderFinal.size()), folderFinal)) return false;
    return finalPath.size() == folderFinal.size() || folderFinal.back() == L'\\' ||
           finalPath[folderFinal.size()] == L'\\';
}

bool LiesDirectlyIn(const std::wstring& finalPath, const HeldFolder& folder, const std::wstring& path) {
    return !finalPath.empty() && !folder.FinalPath().empty() &&
           SameName(finalPath, JoinPath(folder.FinalPath(), NameOf(path)));
}

namespace {

// A file of one link, no reparse point, that lies inside `folderFinal`.
bool IsOwnFile(HANDLE file, const std::wstring& folderFinal, BY_HANDLE_FILE_INFORMATION& info) {
    if (!GetFileInformationByHandle(file, &info)) return false;
    return info.nNumberOfLinks == 1 && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && LiesInside(FinalPathOf(file), folderFinal);
}

}  // namespace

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

namespace {

// Normal attributes for an open file (its times as they are), so that a read-only
// one can be written or removed.
bool SetNormalAttributes(HANDLE file) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// NtCreateFile of `name` relative to the folder `root` with `disposition` (FILE_CREATE:
// made new), never through a link. What CreateFileW would set as the last error, or
// ERROR_SUCCESS.
DWORD OpenRelative(HANDLE root, const std::wstring& name, DWORD access, DWORD attributes, DWORD sharing,
                   ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR descriptor, HANDLE& out) {
    out = nullptr;
    // A single component only: anything else would name another folder.
    if (!root || name.empty() || name == L"." || name == L".." ||
        name.find_first_of(L"\\/") != std::wstring::npos || name.size() > 32767)
        return ERROR_INVALID_NAME;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, descriptor);
    IO_STATUS_BLOCK io{};
    NTSTATUS status =
        NtCreateFile(&out, access | SYNCHRONIZE, &object, &io, nullptr, attributes, sharing, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (NT_SUCCESS(status)) return ERROR_SUCCESS;
    out = nullptr;
    return RtlNtStatusToDosError(status);
}

}  // namespace

DWORD CreateFolderIn(const HeldFolder& parent, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                     HeldFolder& out, DWORD access) {
    out.Release();
    if (parent.FinalPath().empty()) return ERROR_INVALID_HANDLE;
    HANDLE made = nullptr;
    DWORD error = OpenRelative(parent.Handle(), name, kFolderAccess | access, FILE_ATTRIBUTE_NORMAL,
                               kFolderSharing, FILE_CREATE, FILE_DIRECTORY_FILE, descriptor, made);
    if (error) return error;  // ERROR_ALREADY_EXISTS for anything at the name
    out.handle_.reset(made);
    out.final_ = JoinPath(parent.FinalPath(), name);
    out.volume_ = parent.volume_;
    return ERROR_SUCCESS;
}

DWORD CreateFileIn(HANDLE folder, const std::wstring& name, DWORD access, DWORD attributes, UniqueFile& out) {
    out.reset();
    HANDLE made = nullptr;
    DWORD error = OpenRelative(folder, name, access, attributes & kValidAttributes, 0, FILE_CREATE,
                               FILE_NON_DIRECTORY_FILE, nullptr, made);
    // As CreateFileW tells a new file's name that is taken.
    if (error == ERROR_ALREADY_EXISTS) return ERROR_FILE_EXISTS;
    if (error) return error;
    out.reset(made);
    return ERROR_SUCCESS;
}

DWORD OpenFolderIn(const HeldFolder& parent, const std::wstring& name, HeldFolder& out, DWORD access) {
    out.Release();
    if (parent.FinalPath().empty()) return ERROR_INVALID_HANDLE;
    HANDLE opened = nullptr;
    DWORD error = OpenRelative(parent.Handle(), name, kFolderAccess | access, 0, kFolderSharing, FILE_OPEN,
                               FILE_DIRECTORY_FILE, nullptr, opened);
    // A handle of the installer's own that may rename the folder holds it already: as
    // in OpenFolderLevel, this one shares deletion with it.
    if (error == ERROR_SHARING_VIOLATION)
        error =
            OpenRelative(parent.Handle(), name, kFolderAccess | access, 0, kFolderSharing | FILE_SHARE_DELETE,
                         FILE_OPEN, FILE_DIRECTORY_FILE, nullptr, opened);
    if (error == ERROR_DIRECTORY) return ERROR_DIRECTORY;  // a file at the name
    if (error) return error;
    UniqueFile folder(opened);
    // Its attributes alone: what else GetFileInformationByHandle reads (the volume)
    // is the parent's once the final path shows it there.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return GetLastError();
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kRedirectedError;
    // Wine follows a Unix link whatever it is asked: it shows in where the folder lies.
    std::wstring final = FinalPathOf(folder.get());
    if (!LiesDirectlyIn(final, parent, name)) return kRedirectedError;
    out.handle_ = std::move(folder);
    out.final_ = std::move(final);
    out.volume_ = parent.volume_;
    return ERROR_SUCCESS;
}

DWORD OpenIn(HANDLE folder, const std::wstring& name, DWORD access, DWORD sharing, UniqueFile& out) {
    out.reset();
    HANDLE opened = nullptr;
    if (DWORD error = OpenRelative(folder, name, access, 0, sharing, FILE_OPEN, 0, nullptr, opened))
        return error;
    out.reset(opened);
    return ERROR_SUCCESS;
}

DWORD RenameIn(HANDLE entry, const HeldFolder& into, const std::wstring& name) {
    if (!into || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos || name.size() > 32767)
        return ERROR_INVALID_NAME;
    // NtSetInformationFile takes a root folder with a one-part name (Wine refuses
    // SetFileInformationByHandle's FileRenameInfo with a root, as invalid).
    size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = into.Handle();
    info->FileNameLength = static_cast<DWORD>(bytes);
    memcpy(info->FileName, name.data(), bytes);
    IO_STATUS_BLOCK io{};
    NTSTATUS status = NtSetInformationFile(entry, &io, info, static_cast<ULONG>(buffer.size()),
                                           static_cast<FILE_INFORMATION_CLASS>(10));  // FileRenameInformation
    return NT_SUCCESS(status) ? ERROR_SUCCESS : RtlNtStatusToDosError(status);
}

bool IdentityOf(HANDLE entry, EntryIdentity& out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(entry, &info)) return false;
    out.volume = info.dwVolumeSerialNumber;
    out.id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    out.links = info.nNumberOfLinks;
    out.attributes = info.dwFileAttributes;
    return true;
}

bool IdentityIn(const HeldFolder& folder, HANDLE entry, EntryIdentity& out) {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER id{};
    constexpr auto kInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);  // the file ID alone
    if (!folder || !GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic))
        return false;
    if (NTSTATUS status = NtQueryInformationFile(entry, &io, &id, sizeof id, kInternalInformation);
        !NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return false;
    }
    out.volume = folder.Volume();
    out.id = static_cast<uint64_t>(id.QuadPart);
    out.links = standard.NumberOfLinks;
    out.attributes = basic.FileAttributes;
    return true;
}

bool ListHeld(HANDLE folder, std::vector<FolderEntry>& out) {
    out.clear();
    // Read from the start whatever was read through the handle before.
    FILE_INFO_BY_HANDLE_CLASS info = FileIdBothDirectoryRestartInfo;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        if (!GetFileInformationByHandleEx(folder, info, buffer.data(), static_cast<DWORD>(buffer.size())))
            return GetLastError() == ERROR_NO_MORE_FILES;
        info = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") out.push_back({std::move(name), entry->FileAttributes});
            if (!entry->NextEntryOffset) break;
            at += entry->NextEntryOffset;
        }
    }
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

DWORD RemoveEntryIn(HANDLE folder, const std::wstring& name, bool isFolder) {
    HANDLE opened = nullptr;
    if (DWORD error = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                   isFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE, nullptr, opened))
        return error;
    UniqueFile entry(opened);
    FILE_BASIC_INFO basic{};
    if (isFolder || !GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic))
        basic.FileAttributes = 0;
    return DeleteHeld(entry.get(), basic.FileAttributes);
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

bool DeleteOnClose(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

DWORD DeleteHeld(HANDLE entry, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // A read-only entry refuses to be deleted; times of 0 stay as they are.
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) basic.FileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }
    return DeleteOnClose(entry) ? ERROR_SUCCESS : GetLastError();
}
