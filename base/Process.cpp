/*
 * Keeps the program directory in one static pair, empty until SetProgramDirectory fills both forms
 * together; the getters return references into that pair, so a later set shows through them.
 */
#include "base/Process.h"

#include "base/Text.h"
#include "base/Folder.h"

namespace {

struct Stored {
    std::wstring wide;
    std::string gbk;
};
Stored& Directory() {
    static Stored directory;
    return directory;
}

}  // namespace

const std::wstring& ProgramDirectoryWide() {
    return Directory().wide;
}
const std::string& ProgramDirectory() {
    return Directory().gbk;
}
void SetProgramDirectory(std::wstring directory) {
    Stored& stored = Directory();
    // Converted first, because the move below empties `directory`.
    Text gbk = std::move(GbkFromWide(directory).text);
    stored.gbk = TextOrEmpty(gbk.get());
    stored.wide = std::move(directory);
}

bool HoldProgramFolder(const std::wstring& directory) {
    // Static, so that it outlives this call.
    static HeldFolder held;
    std::wstring path = directory;
    // "C:" alone would name the drive's current directory, not its root.
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    return OpenFolderLevel(path, nullptr, held) == ERROR_SUCCESS;
}
