#include "base/FileEntry.h"

#include "base/Handle.h"

DWORD RemoveEntry(const std::wstring& path, DWORD refusedAttributes, const HeldFolder* within) {
    // The entry itself: a link or junction is opened as what it is, not followed
    // (FILE_FLAG_OPEN_REPARSE_POINT), and a folder can be opened at all only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    UniqueFile entry(CreateFileW(
        path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    if (basic.FileAttributes & refusedAttributes) return ERROR_ACCESS_DENIED;
    if (within && !LiesDirectlyIn(FinalPathOf(entry.get()), *within, path)) return kRedirectedError;
    if (!DeleteOnClose(entry.get())) return GetLastError();
    // The name goes when the last handle closes: while another process still holds
    // the file open (sharing deletion), a new file of that name cannot be made yet.
    entry.reset();
    return ERROR_SUCCESS;
}
