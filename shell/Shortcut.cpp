#include "shell/Shortcut.h"

#include "base/FileEntry.h"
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

bool SaveShortcut(const std::wstring& path, const char* targetPath, const char* description,
                  const char* arguments, const char* workingFolder) {
    if (path.empty()) return false;
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))))
        return false;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_PPV_ARGS(file.put())))) return false;

    // The outcomes of the settings are ignored: a target that does not exist yet is
    // still a link worth saving.
    link->SetPath(WideFromGbk(targetPath).c_str());
    link->SetShowCmd(SW_SHOW);
    if (description) link->SetDescription(WideFromGbk(description).c_str());
    if (arguments) link->SetArguments(WideFromGbk(arguments).c_str());
    if (workingFolder) link->SetWorkingDirectory(WideFromGbk(workingFolder).c_str());

    // The save opens an existing file and writes into it: an entry planted at the
    // name as a link to another file would have that file overwritten. The name is
    // removed first (never its target) and the save makes a new file.
    if (RemoveEntry(path) != ERROR_SUCCESS) return false;
    return SUCCEEDED(file->Save(path.c_str(), TRUE));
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
