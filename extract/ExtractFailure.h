// What an extraction tells when it ends with a failure (ExtractFailure): shared by
// the entry points (Unzip.h) and the rooms that find the failure.
#pragma once

#include <windows.h>

#include <string>

// Why an extraction ended with 0 or -1: the file or folder that could not be made,
// opened or written, with the system's error; or, with `reading`, the archive file
// could not be read, with the system's error of that read; or, with error 0, the
// archive is damaged. After a failed read or damage, `path` is the name of the entry
// where that was found (empty when the archive's directory itself is).
struct ExtractFailure {
    std::string path;
    DWORD error = 0;
    bool reading = false;
};
