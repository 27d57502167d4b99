// The embedded payload and the staging file: the archive carried inside setup.exe as
// a byte block, and the file operations the flow uses on "temp.dat".
#pragma once

#include "app/Text.h"

#include <cstdint>
#include <initializer_list>

// A byte block as the runtime holds it: 32-bit little-endian 1, 32-bit little-endian
// N, then N bytes. The view points at the block where it lies; nothing is copied.
struct ByteBlock {
    const uint8_t* block = nullptr;  // the 8-byte header, then the data

    uint32_t Size() const;
    const uint8_t* Data() const { return block ? block + 8 : nullptr; }
};

// The browser's archive, from the executable's resources.
ByteBlock InstallPayload();

// The program directory, a new text: the folder of the running executable without
// a trailing backslash ("C:" at a drive root).
Text GetProgramDirectory();

// Creates or truncates `fileName` with no sharing and writes each block's data in
// order. False when the name is empty, the file cannot be opened, or a write or
// the close fails (the file then keeps what was written).
bool WriteBytesToFile(const char* fileName, std::initializer_list<ByteBlock> blocks);

// Deletes the file; false, nothing changed, when it is missing, read-only or held open.
bool RemoveFile(const char* fileName);
