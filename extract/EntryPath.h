// Where an archive entry lands below the target folder: a pure function of the two
// names, with the refusals that keep every output inside the folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxPath = 259;  // of an output path or entry name, terminator not counted

// The output path of an entry below `targetFolder`, or empty when the entry must be
// refused: a ".." component, a colon, a reserved device name, a path that resolves
// outside the target folder, or one longer than 259 bytes.
std::string OutputPathOf(const char* targetFolder, const char* entryName);

// An entry that the extraction takes for a folder: its external attributes carry the
// MS-DOS directory attribute or the directory type of a Unix mode.
inline bool IsFolderAttributes(unsigned long externalAttributes) {
    return (externalAttributes & 0x10) != 0 || (externalAttributes & 0x40000000) != 0;
}

// A component that the system takes for a device (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, and the console's CONIN$ and CONOUT$), with any extension or trailing
// spaces.
bool IsReservedDeviceName(std::string_view component);

// A name made only of separators and "." components ("./", "/"): the folder it
// names is the target folder itself.
bool NamesTargetItself(const char* name);
