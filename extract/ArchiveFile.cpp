#include "extract/ArchiveFile.h"

#include "base/Text.h"

#include <algorithm>
#include <cstring>

bool ArchiveFile::Own(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) return false;
    // A failed Attach has not taken the handle over, so it must be closed here or it would leak.
    if (!Attach(file)) {
        CloseHandle(file);
        return false;
    }
    // Set only after Attach, whose call to Close clears the flag.
    owned_ = true;
    return true;
}

bool ArchiveFile::Open(const char* path) {
    Close();
    return Own(CreateFileW(WideFromGbk(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

bool ArchiveFile::Attach(HANDLE file) {
    Close();
    LARGE_INTEGER size;
    if (!file || file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) return false;
    file_ = file;
    size_ = static_cast<uint64_t>(size.QuadPart);
    window_.resize(kWindowSize);
    return true;
}

bool ArchiveFile::OpenAgain(const ArchiveFile& other) {
    Close();
    // The holder's own handle keeps every other process from writing the file; this
    // one must let it hold whatever it holds.
    return other.IsOpen() &&
           Own(ReOpenFile(other.file_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          FILE_FLAG_SEQUENTIAL_SCAN));
}

void ArchiveFile::Close() {
    if (file_ != INVALID_HANDLE_VALUE && owned_) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    owned_ = false;
    size_ = position_ = windowStart_ = 0;
    windowLength_ = 0;
    readError_ = 0;
}

bool ArchiveFile::Fill(uint64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    DWORD got = 0;
    windowLength_ = 0;
#ifdef ORVIK_TEST_FAILING_READ
    // The test build's disk goes away in the middle of the archive: every read
    // there fails with the test's error.
    if (position >= size_ / 2 && position + window_.size() < size_) {
        readError_ = TestReadError();
        return false;
    }
#endif
    if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) ||
        !ReadFile(file_, window_.data(), static_cast<DWORD>(window_.size()), &got, nullptr)) {
        readError_ = GetLastError();
        if (!readError_) readError_ = ERROR_READ_FAULT;
        return false;
    }
    windowStart_ = position;
    windowLength_ = got;
    return true;
}

// Reading 10 bytes at 65,530 with a full window from 0 copies 6, refills at 65,536 and copies the
// other 4, if the file goes that far.
size_t ArchiveFile::Read(void* out, size_t size) {
    if (!IsOpen()) return 0;
    auto* to = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size && position_ < size_) {
        if (position_ < windowStart_ || position_ >= windowStart_ + windowLength_) {
            // A fill of 0 bytes before size_ must end the loop too, or it would never finish.
            if (!Fill(position_) || windowLength_ == 0) break;
        }
        size_t at = static_cast<size_t>(position_ - windowStart_);
        size_t n = std::min(size - done, windowLength_ - at);
        memcpy(to + done, window_.data() + at, n);
        done += n;
        position_ += n;
    }
    return done;
}

// The end itself is a valid position, where Read gives 0. The window stays, so moving within it
// costs no system call.
bool ArchiveFile::Seek(uint64_t position) {
    if (!IsOpen() || position > size_) return false;
    position_ = position;
    return true;
}

bool ArchiveFile::ReadAt(uint64_t position, void* out, size_t size) {
    return Seek(position) && Read(out, size) == size;
}

zlib_filefunc64_def ArchiveFile::Functions() {
    zlib_filefunc64_def f{};
    f.opaque = this;
    f.zopen64_file = [](voidpf self, const void*, int) -> voidpf {
        auto* archive = static_cast<ArchiveFile*>(self);
        return archive->Seek(0) ? archive : nullptr;
    };
    f.zread_file = [](voidpf, voidpf stream, void* buf, uLong size) -> uLong {
        return static_cast<uLong>(static_cast<ArchiveFile*>(stream)->Read(buf, size));
    };
    f.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
    f.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
        return static_cast<ArchiveFile*>(stream)->Tell();
    };
    f.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
        auto* archive = static_cast<ArchiveFile*>(stream);
        uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? archive->Tell()
                        : origin == ZLIB_FILEFUNC_SEEK_END ? archive->Size()
                                                           : 0;
        return archive->Seek(base + offset) ? 0 : -1;
    };
    f.zclose_file = [](voidpf, voidpf stream) -> int {
        static_cast<ArchiveFile*>(stream)->Close();
        return 0;
    };
    f.zerror_file = [](voidpf, voidpf stream) -> int {
        return static_cast<ArchiveFile*>(stream)->readError_ ? 1 : 0;
    };
    return f;
}

namespace {

// The archive's last bytes, as far back as the ZIP library searches for its end
// records (65,535 bytes), and where they begin.
struct Tail {
    std::vector<unsigned char> bytes;
    uint64_t start = 0;

    // The last place of `signature` in it, as the library searches (a place at
    // offset 0 of the archive counts as none); 0 if none.
    uint64_t FindLast(const char* signature) const {
        // With fewer bytes, size() - 4 would wrap around.
        if (bytes.size() < 4) return 0;
        // For 22 bytes i starts at 19 and is lowered before the body, so 18 is tried first, the
        // last place where 4 bytes fit.
        for (size_t i = bytes.size() - 4 + 1; i-- > 0;)
            if (memcmp(&bytes[i], signature, 4) == 0) return i + start;
        return 0;
    }
};

}  // namespace

bool LocateCentralDirectory(ArchiveFile& archive, CentralDirectory& out) {
    Tail tail;
    // An archive of 100,000 bytes gives a tail from 34,465; one of up to 65,535 bytes is read
    // whole.
    uint64_t reach = std::min<uint64_t>(0xFFFF, archive.Size());
    tail.start = archive.Size() - reach;
    tail.bytes.resize(static_cast<size_t>(reach));
    if (!archive.ReadAt(tail.start, tail.bytes.data(), tail.bytes.size())) return false;
    // A ZIP64 locator names the ZIP64 end record, whose figures are the true ones.
    uint64_t locator = tail.FindLast("PK\x06\x07");
    if (locator) {
        unsigned char l[20], e[56];
        // The locator must name disk 0 of a single disk. If any test here fails, the ordinary end
        // record below is used.
        if (archive.ReadAt(locator, l, sizeof l) && Le32(l + 4) == 0 && Le32(l + 16) == 1 &&
            archive.ReadAt(Le64(l + 8), e, sizeof e) && Le32(e) == 0x06064B50) {
            out.entries = Le64(e + 32);
            out.size = Le64(e + 40);
            out.offset = Le64(e + 48);
            // Entries on this disk must equal the total. The figures are already in `out` when
            // this is false, so callers must go by the result.
            return Le64(e + 24) == out.entries;
        }
    }
    uint64_t end = tail.FindLast("PK\x05\x06");
    unsigned char e[22];
    if (!end || !archive.ReadAt(end, e, sizeof e)) return false;
    out.entries = e[10] | e[11] << 8;
    out.size = Le32(e + 12);
    out.offset = Le32(e + 16);
    return static_cast<uint64_t>(e[8] | e[9] << 8) == out.entries;
}
