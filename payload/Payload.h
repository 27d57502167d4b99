// The embedded payload and the staging file: the archive carried inside setup.exe as
// a byte block, and "temp.dat", the file it is staged in beside the installer.
#pragma once

#include "base/Handle.h"
#include "base/Heartbeat.h"
#include "base/Text.h"

#include <cstdint>
#include <string>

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

// The staging file: the archive, written to a new file that this object holds open
// until the file is removed. Nothing that stood at the name before is followed or
// reused, and while it is held no other process may write, rename, replace or
// delete it, so the archive that is extracted is the one that was written. The file
// goes with its handle, so it never outlives the installer: the finish button, the
// close box, a failure or the end of the process by any road remove it.
class StagingFile {
   public:
    // Removes what stands at `path` (a link itself, never its target; an existing
    // read-only, hidden or system file is refused), creates the file anew and writes
    // the block's data, calling `beat` every few tens of milliseconds. ERROR_SUCCESS,
    // or the system's error with nothing held.
    DWORD Stage(const std::wstring& path, ByteBlock block, const Heartbeat& beat = {});
    // The same with `InstallPayload`, copied from the executable file in pieces
    // rather than read through the mapped image, whose pages would then all stay in
    // the process's working set. When the file at the executable's name cannot be
    // shown to be the one the process runs from (renamed and replaced since), the
    // bytes come from the image after all.
    DWORD StagePayload(const std::wstring& path, const Heartbeat& beat = {});
    // Whether the last staging failed at a read of the executable's own file, not
    // at the staging file.
    bool ReadFailed() const { return readFailed_; }
    // The open file, for reading the archive; INVALID_HANDLE_VALUE when nothing is
    // staged.
    HANDLE Handle() const { return file_.get(); }
    // Deletes the staged file through its handle and lets it go; false when nothing
    // was staged or the system refused (the file then stays).
    bool Remove();
    // Lets the file go, which removes it.
    void Release() { file_.reset(); }

   private:
    // Creates the file as Stage says and fills it with `write`.
    DWORD Create(const std::wstring& path, FunctionRef<DWORD(HANDLE file)> write);

    UniqueFile file_;
    bool readFailed_ = false;
};
