// The archive file as the ZIP library reads it: one Win32 handle, read through a
// window of 64 KiB so that the library's many small reads (headers of 30 and 46
// bytes, data in pieces of 16 KiB) become few large ones. Our own checks of the
// archive's structure read through the same window.
#pragma once

#include <windows.h>

#include <ioapi.h>

#include <cstdint>
#include <vector>

class ArchiveFile {
   public:
    static constexpr size_t kWindowSize = 65536;

    ArchiveFile() = default;
    ~ArchiveFile() { Close(); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // For reading; other processes may read the file but not write it meanwhile.
    bool Open(const char* path);
    // An open file of the caller's (it must allow reading); it stays open after Close.
    bool Attach(HANDLE file);
    // A handle of its own to the file that `other` reads (reopened from its handle,
    // so the same file whatever its name has become), with a position of its own: for
    // reading on another thread. Closed with this object.
    bool OpenAgain(const ArchiveFile& other);
    void Close();
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    uint64_t Size() const { return size_; }

    // Up to `size` bytes at the current position; fewer only at the end or on a fault.
    size_t Read(void* out, size_t size);
    // The system's error of the read that failed since the file was opened; 0 when
    // none did (fewer bytes than asked for are then the file's end).
    DWORD ReadError() const { return readError_; }
    bool Seek(uint64_t position);
    uint64_t Tell() const { return position_; }
    // Exactly `size` bytes at `position`, or false.
    bool ReadAt(uint64_t position, void* out, size_t size);

    // The ZIP library's file functions over this object, which is open already: the
    // library's open reads from the start again and its close closes this object.
    zlib_filefunc64_def Functions();

   private:
    // Attaches `file` and closes it with itself; false (and closed) when it is none.
    bool Own(HANDLE file);
    bool Fill(uint64_t position);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool owned_ = false;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    std::vector<unsigned char> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
    DWORD readError_ = 0;
};

// Little-endian values in the archive's bytes.
inline uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Le64(const unsigned char* p) {
    return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

// Where the end record puts the central directory: the ZIP64 figures where a ZIP64
// end record is present. Found the way the ZIP library finds it, so both agree.
struct CentralDirectory {
    uint64_t entries = 0;
    uint64_t offset = 0;  // of the first record, from the start of the archive
    uint64_t size = 0;
};
bool LocateCentralDirectory(ArchiveFile& archive, CentralDirectory& out);
