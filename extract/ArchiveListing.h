// The entries of an archive as its central directory lists them, read before anything
// is extracted: what the installation will write, for the checks that come first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ListedEntry {
    std::string name;  // as the archive holds it (GBK)
    bool folder = false;
    uint64_t size = 0;  // uncompressed
};

// The entries of the archive file that the caller holds open (it stays open). False
// when the directory cannot be read whole; the extraction then tells the damage.
bool ListArchive(HANDLE archive, std::vector<ListedEntry>& out);
