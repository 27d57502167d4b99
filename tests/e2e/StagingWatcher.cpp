// A second, ordinary process beside the installer that wants its own archive to be
// installed: from the moment temp.dat appears until STOP exists, it tries again and
// again to replace temp.dat by SWAP, to rename it, to write into it and to delete
// it. At the end it writes "tries N won M" to LOG.
//   staging_watcher TEMP_DAT SWAP STOP LOG
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    std::wstring staging = argv[1], swap = argv[2], stop = argv[3], log = argv[4];
    std::wstring copy = staging + L".swap", moved = staging + L".moved";
    while (!Exists(staging) && !Exists(stop)) Sleep(0);
    long tries = 0, won = 0;
    while (!Exists(stop)) {
        // Replaced by another archive, as soon as it is there.
        CopyFileW(swap.c_str(), copy.c_str(), FALSE);
        ++tries;
        if (MoveFileExW(copy.c_str(), staging.c_str(), MOVEFILE_REPLACE_EXISTING)) ++won;
        // Renamed away, so that a new file of the name can be put there.
        ++tries;
        if (MoveFileExW(staging.c_str(), moved.c_str(), 0)) {
            ++won;
            MoveFileExW(copy.c_str(), staging.c_str(), 0);
        }
        // Written into.
        ++tries;
        HANDLE file = CreateFileW(staging.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD put = 0;
            if (WriteFile(file, "PK", 2, &put, nullptr) && put == 2) ++won;
            CloseHandle(file);
        }
        // Deleted.
        ++tries;
        if (DeleteFileW(staging.c_str())) ++won;
    }
    DeleteFileW(copy.c_str());
    if (FILE* f = _wfopen(log.c_str(), L"wb")) {
        fprintf(f, "tries %ld won %ld\n", tries, won);
        fclose(f);
    }
    return 0;
}
