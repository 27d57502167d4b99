#include "extract/ArchiveListing.h"

#include "extract/ArchiveFile.h"
#include "extract/EntryPath.h"

#include <unzip.h>

#include <algorithm>

bool ListArchive(HANDLE archive, std::vector<ListedEntry>& out) {
    out.clear();
    ArchiveFile file;
    if (!file.Attach(archive)) return false;
    zlib_filefunc64_def functions = file.Functions();
    unzFile zip = unzOpen2_64("", &functions);
    if (!zip) return false;
    unz_global_info64 global;
    int step = unzGetGlobalInfo64(zip, &global) == UNZ_OK ? unzGoToFirstFile(zip) : UNZ_BADZIPFILE;
    // Made once at its size rather than grown by doubling, whose last step holds a
    // copy and a half beside it; a count that the file cannot hold (a record takes
    // 46 bytes at least) reserves no more than the file could list.
    if (step == UNZ_OK)
        out.reserve(static_cast<size_t>(std::min<uint64_t>(global.number_entry, file.Size() / 46)));
    for (; step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[kMaxPath + 1] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename > kMaxPath) {
            step = UNZ_BADZIPFILE;
            break;
        }
        out.push_back({name, IsFolderAttributes(info.external_fa), info.uncompressed_size});
    }
    unzClose(zip);
    return step == UNZ_END_OF_LIST_OF_FILE && out.size() == global.number_entry;
}
