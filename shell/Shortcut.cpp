#include "shell/Shortcut.h"

#include "base/FileEntry.h"
#include "base/Folder.h"
#include "base/Handle.h"
#include "base/Text.h"

#include <shlobj.h>

#include <cstring>

bool CompleteShortcutName(const char* fileName, char (&out)[260]) {
    if (!fileName) return false;
    // On bytes: a GBK trail byte is 0x40 or above and never a ".".
    bool needsSuffix = strchr(fileName, '.') == nullptr;
    size_t length = strlen(fileName) + (needsSuffix ? 4 : 0);
    if (length + 1 > sizeof out) return false;
    strcpy(out, fileName);
    if (needsSuffix) strcat(out, ".lnk");
    return true;
}

namespace {

// Writes `size` bytes to a new file at `path`: what stood at the name is removed
// first, only if it lies in the folder the name says (never a link's target), and
// the new file is made without following anything, checked to lie there too, and
// removed again when the write fails.
bool WriteNewFile(const std::wstring& path, const void* bytes, DWORD size) {
    wchar_t full[MAX_PATH];
    wchar_t* name = nullptr;
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, &name);
    if (!bytes || length == 0 || length >= MAX_PATH || !name || name == full) return false;
    std::wstring fullPath(full, length);
    std::wstring folderPath = ParentOf(fullPath);
    HeldFolder folder;
    auto fail = [](DWORD error) {
        SetLastError(error);
        return false;
    };
    if (DWORD error = OpenFolderLevel(folderPath, nullptr, folder)) return fail(error);
    if (DWORD error = RemoveEntry(fullPath, 0, &folder)) return fail(error);
    UniqueFile file(CreateFileW(fullPath.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    DWORD put = 0;
    if (!LiesDirectlyIn(FinalPathOf(file.get()), folder, fullPath))
        SetLastError(ERROR_CANT_ACCESS_FILE);
    else if (WriteFile(file.get(), bytes, size, &put, nullptr) && put != size)
        SetLastError(ERROR_DISK_FULL);
    else if (put == size)
        return CloseHandle(file.release()) != FALSE;
    DWORD error = GetLastError();
    DeleteOnClose(file.get());
    return fail(error);
}

bool SaveShortcut(const std::wstring& path, const char* targetPath, const char* description,
                  const char* arguments, const char* workingFolder) {
    if (path.empty()) return false;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))))
        return false;
    ComPtr<IPersistStream> persist;
    if (FAILED(link->QueryInterface(IID_PPV_ARGS(persist.put())))) return false;

    // The outcomes of the settings are ignored: a target that does not exist yet is
    // still a link worth saving.
    link->SetPath(WideFromGbk(targetPath).c_str());
    link->SetShowCmd(SW_SHOW);
    if (description) link->SetDescription(WideFromGbk(description).c_str());
    if (arguments) link->SetArguments(WideFromGbk(arguments).c_str());
    if (workingFolder) link->SetWorkingDirectory(WideFromGbk(workingFolder).c_str());

    // The link's bytes are made in memory; no save by name, which would open and
    // write through whatever stands there.
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) ||
        FAILED(persist->Save(stream.get(), TRUE)))
        return false;
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(GetHGlobalFromStream(stream.get(), &memory)) || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
        stat.cbSize.QuadPart > GlobalSize(memory))
        return false;
    const void* bytes = GlobalLock(memory);
    bool written = WriteNewFile(path, bytes, static_cast<DWORD>(stat.cbSize.QuadPart));
    // The unlock sets the last error, which must still say why the write failed.
    DWORD error = GetLastError();
    GlobalUnlock(memory);
    SetLastError(error);
    return written;
}

}  // namespace

bool CreateShortcut(const char* fileName, const char* targetPath, const char* description,
                    const char* arguments, const char* workingFolder) {
    char completed[260];
    if (!CompleteShortcutName(fileName, completed)) return false;
    return SaveShortcut(WideFromGbk(completed), targetPath, description, arguments, workingFolder);
}

bool CreateShortcutIn(const std::wstring& folder, const char* fileName, const char* targetPath,
                      const char* description) {
    char completed[260];
    if (folder.empty() || !CompleteShortcutName(fileName, completed)) return false;
    std::wstring path = folder;
    if (path.back() != L'\\') path += L'\\';
    return SaveShortcut(path + WideFromGbk(completed), targetPath, description, nullptr, nullptr);
}
