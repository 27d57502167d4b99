#include "payload/Payload.h"

#include "base/FileEntry.h"
#include "base/Handle.h"
#include "base/Resources.h"
#include "base/Process.h"

#include <algorithm>

namespace {

// Writes go out in bounded pieces straight from the block.
constexpr uint32_t kWritePiece = 64 * 1024;

// Writes the block's data at the file's current end: ERROR_SUCCESS, or the system's
// error (a write that took less than asked for ran out of room).
DWORD WriteBlock(HANDLE file, ByteBlock block, HeartbeatPacer* pacer = nullptr) {
    const uint8_t* data = block.Data();
    for (uint32_t left = block.Size(); left > 0;) {
        if (pacer) pacer->Check();
        DWORD piece = std::min(left, kWritePiece);
        DWORD written = 0;
        bool wrote = WriteFile(file, data, piece, &written, nullptr) != FALSE;
        if (!wrote) return GetLastError();
        if (written != piece) return ERROR_DISK_FULL;
        data += piece;
        left -= piece;
    }
    return ERROR_SUCCESS;
}

}  // namespace

uint32_t ByteBlock::Size() const {
    if (!block) return 0;
    return static_cast<uint32_t>(block[4]) | static_cast<uint32_t>(block[5]) << 8 |
           static_cast<uint32_t>(block[6]) << 16 | static_cast<uint32_t>(block[7]) << 24;
}

ByteBlock InstallPayload() {
    std::span<const uint8_t> bytes = ResourceBytes("PAYLOAD");
    // The resource is checked at build time; a block whose length passes the
    // resource's end would be read past it, so it counts as absent.
    if (bytes.size() < 8) return {};
    ByteBlock block{bytes.data()};
    if (static_cast<uint64_t>(block.Size()) + 8 > bytes.size()) return {};
    return block;
}

Text GetProgramDirectory() {
    return CopyText(ProgramDirectory().c_str());
}

bool WriteBytesToFile(const char* fileName, std::initializer_list<ByteBlock> blocks) {
    if (IsEmptyText(fileName)) return false;
    // Windows refuses CREATE_ALWAYS over a read-only, hidden or system file; not
    // every implementation does, so the attributes are looked at first.
    DWORD existing = GetFileAttributesW(WideFromGbk(fileName).c_str());
    if (existing != INVALID_FILE_ATTRIBUTES &&
        (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        return false;
    UniqueFile file(CreateFileW(WideFromGbk(fileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    for (const ByteBlock& b : blocks)
        if (WriteBlock(file.get(), b) != ERROR_SUCCESS) return false;
    return CloseHandle(file.release()) != FALSE;
}

bool RemoveFile(const char* fileName) {
    return !IsEmptyText(fileName) && DeleteFileW(WideFromGbk(fileName).c_str()) != FALSE;
}

DWORD StagingFile::Stage(const char* path, ByteBlock block, const Heartbeat& beat) {
    HeartbeatPacer pacer(beat);
    file_.reset();
    if (IsEmptyText(path)) return ERROR_INVALID_NAME;
    std::wstring name = WideFromGbk(path);
    constexpr DWORD kProtected = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (DWORD error = RemoveEntry(name, kProtected)) return error;
    // CREATE_NEW: whatever appeared at the name since (a link planted in between, a
    // dangling one) makes this fail instead of being opened. Others may read.
    UniqueFile file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    if (DWORD error = WriteBlock(file.get(), block, &pacer)) {
        // A part of an archive is of no use to anybody: it goes again.
        DeleteOnClose(file.get());
        return error;
    }
    file_ = std::move(file);
    return ERROR_SUCCESS;
}

bool StagingFile::Remove() {
    if (!file_) return false;
    bool removed = DeleteOnClose(file_.get());
    file_.reset();
    return removed;
}
