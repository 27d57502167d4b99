#include "base/Folder.h"

#include "base/Threads.h"

#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The attributes a new file may be given (CreateFileW keeps the same ones: ntdef.h's
// FILE_ATTRIBUTE_VALID_FLAGS, which windows.h does not bring in).
constexpr DWORD kValidAttributes = 0x7fb7;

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

DWORD OpenEntryIn(const HeldFolder& folder, const std::wstring& name, DWORD access, UniqueFile& out,
                  EntryIdentity& identity) {
    out.reset();
    UniqueFile entry;
    if (DWORD error = OpenIn(folder.Handle(), name, access | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, entry))
        return error;
    if (!LiesDirectlyIn(FinalPathOf(entry.get()), folder, name)) return kRedirectedError;
    if (!IdentityIn(folder, entry.get(), identity)) return GetLastError();
    out = std::move(entry);
    return ERROR_SUCCESS;
}

std::vector<FolderListing> ListHeldFolders(const std::vector<HANDLE>& folders, HeartbeatPacer* pacer) {
    // A few folders the calling thread lists itself.
    std::vector<FolderListing> out(folders.size());
    ForEachOnThreads(
        folders.size(), 8, [&](size_t i) { out[i].whole = ListHeld(folders[i], out[i].entries); }, pacer);
    return out;
}

namespace {

constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

bool IsLast(const LastNames& last, const std::wstring& name) {
    for (const std::wstring& l : last)
        if (SameName(l, name)) return true;
    return false;
}

bool IsKept(const std::vector<std::wstring>* keep, const std::wstring& key) {
    return keep && std::binary_search(keep->begin(), keep->end(), key);
}

// Deletes a file of more than one link that is read-only without making it
// writable (its other names would be writable too): FileDispositionInfoEx's
// ignore-read-only flag, where the system has it (Windows 10 1809 and later; Wine
// has not). Else it is left.
DWORD DeleteIgnoringReadOnly(HANDLE entry) {
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr ULONG kDelete = 0x1, kIgnoreReadOnly = 0x10;
    ULONG flags = kDelete | kIgnoreReadOnly;
    if (SetFileInformationByHandle(entry, kDispositionInfoEx, &flags, sizeof flags)) return ERROR_SUCCESS;
    return GetLastError();
}

struct RemovalWalk {
    const LastNames* last;
    const std::vector<std::wstring>* keep;
    std::vector<std::wstring>* left;
};

bool RemoveIn(HeldFolder& folder, const std::wstring& shown, const std::wstring& key, const RemovalWalk& walk,
              bool top);

// Removes the entry `name` of the held `folder`; true when it is gone.
bool RemoveChild(HeldFolder& folder, const std::wstring& name, const std::wstring& shown,
                 const std::wstring& key, const RemovalWalk& walk) {
    std::wstring path = JoinPath(shown, name);
    UniqueFile entry;
    EntryIdentity identity;
    DWORD error = OpenEntryIn(folder, name, kRemoveAccess, entry, identity);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (!error && IsPlainFolder(identity.attributes)) {
        entry.reset();
        HeldFolder sub;
        error = OpenFolderIn(folder, name, sub, DELETE | FILE_WRITE_ATTRIBUTES);
        if (!error) return RemoveIn(sub, path, key, walk, false);
    }
    if (!error) {
        // A file, or a link or junction opened as itself (removed, never entered).
        bool shared = identity.links > 1 && !(identity.attributes & FILE_ATTRIBUTE_DIRECTORY);
        error = shared && (identity.attributes & FILE_ATTRIBUTE_READONLY)
                    ? DeleteIgnoringReadOnly(entry.get())
                    : DeleteHeld(entry.get(), identity.attributes);
    }
    if (!error) return true;
    walk.left->push_back(path);
    return false;
}

bool RemoveIn(HeldFolder& folder, const std::wstring& shown, const std::wstring& key, const RemovalWalk& walk,
              bool top) {
    std::vector<FolderEntry> items;
    bool whole = ListHeld(folder.Handle(), items);
    for (const FolderEntry& item : items) {
        if (top && walk.last && IsLast(*walk.last, item.name)) continue;
        std::wstring itemKey = key.empty() ? NameKey(item.name) : JoinPath(key, NameKey(item.name));
        // What is kept stays, and so does every folder above it.
        if (IsKept(walk.keep, itemKey))
            whole = false;
        else
            whole = RemoveChild(folder, item.name, shown, itemKey, walk) && whole;
    }
    // The entries kept to the end stay while anything else does, so that the next
    // start knows the folder for the installer's, and what it held.
    for (size_t i = 0; top && walk.last && i < walk.last->size() && whole; ++i)
        whole = RemoveChild(folder, (*walk.last)[i], shown, {}, walk);
    EntryIdentity identity;
    if (whole && IdentityIn(folder, folder.Handle(), identity) &&
        DeleteHeld(folder.Handle(), identity.attributes) == ERROR_SUCCESS) {
        folder.Release();  // removed as its handle closes
        return true;
    }
    walk.left->push_back(shown);
    return false;
}

}  // namespace

bool RemoveHeldTree(HeldFolder& folder, const std::wstring& shown, const LastNames& last,
                    std::vector<std::wstring>& left, const std::vector<std::wstring>* keep) {
    if (!folder) return false;
    return RemoveIn(folder, shown, {}, {&last, keep, &left}, true);
}

bool RemoveFolderTree(const std::wstring& folder, const LastNames& last, std::vector<std::wstring>& left) {
    HeldFolder parent, held;
    DWORD error = OpenFolderLevel(LongPath(ParentOf(folder)), nullptr, parent);
    if (!error) error = OpenFolderIn(parent, NameOf(folder), held, DELETE | FILE_WRITE_ATTRIBUTES);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error) {
        left.push_back(folder);
        return false;
    }
    return RemoveHeldTree(held, folder, last, left);
}
