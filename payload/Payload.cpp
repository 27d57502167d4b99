#include "payload/Payload.h"

#include "base/FileEntry.h"
#include "base/Folder.h"
#include "base/Handle.h"
#include "base/Resources.h"
#include "base/Process.h"

#include <algorithm>
#include <vector>

namespace {

// Writes go out in bounded pieces straight from the block.
constexpr uint32_t kWritePiece = 64 * 1024;

// Writes the block's data at the file's current end: ERROR_SUCCESS, or the system's
// error (a write that took less than asked for ran out of room).
DWORD WriteBytes(HANDLE file, const uint8_t* data, uint32_t size, HeartbeatPacer* pacer = nullptr) {
    for (uint32_t left = size; left > 0;) {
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

DWORD WriteBlock(HANDLE file, ByteBlock block, HeartbeatPacer* pacer = nullptr) {
    return WriteBytes(file, block.Data(), block.Size(), pacer);
}

// The executable's own file, opened for reading and shown to be the file that the
// running image was mapped from: the image can be renamed while it runs, and another
// file put at its name. Held open, it can be neither written nor renamed.
UniqueFile OpenImageFile() {
    using SameFiles = LONG(WINAPI*)(PVOID image, PVOID view);  // an NTSTATUS, 0 when the same
    auto same = reinterpret_cast<SameFiles>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtAreMappedFilesTheSame")));
    std::vector<wchar_t> name(32768);
    DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (!same || length == 0 || length >= name.size()) return {};
    UniqueFile file(CreateFileW(name.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {};
    // A view of its first page, compared with the image by the system; nothing is read.
    HANDLE mapping = CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1) : nullptr;
    bool confirmed = view && same(GetModuleHandleW(nullptr), view) == 0;
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    return confirmed ? std::move(file) : UniqueFile();
}

// Copies `size` bytes from `offset` of `from` to the current end of `to`, through a
// buffer of one piece: ERROR_SUCCESS, or the system's error, with `reading` set when
// it was a read of `from` that failed.
DWORD CopyRange(HANDLE from, uint64_t offset, uint32_t size, HANDLE to, HeartbeatPacer& pacer,
                bool& reading) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    reading = true;
    if (!SetFilePointerEx(from, at, nullptr, FILE_BEGIN)) return GetLastError();
    std::vector<uint8_t> piece(kWritePiece);
    for (uint32_t left = size; left > 0;) {
        pacer.Check();
        DWORD want = std::min(left, kWritePiece);
        DWORD got = 0;
        reading = true;
#ifdef ORVIK_TEST_FAILING_IMAGE_READ
        // The test build's drive goes away half-way through the installer's file.
        if (left < size / 2) return ERROR_DEVICE_NOT_CONNECTED;
#endif
        if (!ReadFile(from, piece.data(), want, &got, nullptr)) return GetLastError();
        if (got != want) return ERROR_HANDLE_EOF;
        reading = false;
        if (DWORD error = WriteBytes(to, piece.data(), got)) return error;
        left -= got;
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

DWORD StagingFile::Create(const std::wstring& name, FunctionRef<DWORD(HANDLE file)> write) {
    file_.reset();
    readFailed_ = false;
    if (name.empty()) return ERROR_INVALID_NAME;
    constexpr DWORD kProtected = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // What stands at the name is removed only when it lies in the folder the name
    // says (the program folder, held since start-up), not where a link leads.
    HeldFolder folder;
    std::wstring folderPath = ParentOf(name);
    if (folderPath.empty()) folderPath = L".";
    if (DWORD error = OpenFolderLevel(folderPath, nullptr, folder)) return error;
    if (DWORD error = RemoveEntry(name, kProtected, &folder)) return error;
    // CREATE_NEW: whatever appeared at the name since (a link planted in between, a
    // dangling one) makes this fail instead of being opened. Others may read. The
    // system removes the file when its handle closes, however the process ends.
    UniqueFile file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) return GetLastError();
    // A part of an archive is of no use to anybody: it goes with the handle.
    if (DWORD error = write(file.get())) return error;
    file_ = std::move(file);
    return ERROR_SUCCESS;
}

DWORD StagingFile::Stage(const std::wstring& path, ByteBlock block, const Heartbeat& beat) {
    HeartbeatPacer pacer(beat);
    return Create(path, [&](HANDLE file) { return WriteBlock(file, block, &pacer); });
}

DWORD StagingFile::StagePayload(const std::wstring& path, const Heartbeat& beat) {
    uint64_t offset = 0;
    uint32_t size = 0;
    UniqueFile image;
    uint8_t header[8] = {};
    DWORD got = 0;
    // The block's own header, read from the file and checked against the resource
    // as InstallPayload checks it.
    bool inFile = ResourceFileRange("PAYLOAD", offset, size) && size >= 8 && (image = OpenImageFile());
    if (inFile) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        inFile = SetFilePointerEx(image.get(), at, nullptr, FILE_BEGIN) &&
                 ReadFile(image.get(), header, sizeof header, &got, nullptr) && got == sizeof header;
    }
    ByteBlock read{header};
    if (!inFile || header[0] != 1 || header[1] || header[2] || header[3] ||
        static_cast<uint64_t>(read.Size()) + 8 > size)
        return Stage(path, InstallPayload(), beat);
    HeartbeatPacer pacer(beat);
    bool reading = false;
    DWORD error = Create(path, [&](HANDLE file) {
        return CopyRange(image.get(), offset + 8, read.Size(), file, pacer, reading);
    });
    readFailed_ = error && reading;
    return error;
}

bool StagingFile::Remove() {
    if (!file_) return false;
    bool removed = DeleteOnClose(file_.get());
    file_.reset();
    return removed;
}
