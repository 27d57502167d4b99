#include "extract/Unzip.h"

#include "base/Handle.h"
#include "extract/ArchiveFile.h"
#include "extract/EntryPath.h"
#include "base/Text.h"

#include <windows.h>

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kPieceSize = 16384;

bool Exists(const char* path) {
    return GetFileAttributesW(WideFromGbk(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates every missing level of `path`, scanning it character by character so that
// a trail byte of a double-byte character is never taken for a separator.
bool CreateFolderLevels(std::string path, ExtractFailure& failure) {
    if (!EndsWithBackslash(path.c_str())) path += '\\';
    for (const char* p = path.c_str(); *p; p = NextChar(p)) {
        if (*p != '\\') continue;
        std::string prefix(path.c_str(), p + 1);
        if (!Exists(prefix.c_str()) && !CreateDirectoryW(WideFromGbk(prefix.c_str()).c_str(), nullptr)) {
            failure = {prefix.size() > 3 ? prefix.substr(0, prefix.size() - 1) : prefix, GetLastError()};
            return false;
        }
    }
    return true;
}

// The archive test: a file of at least 32 bytes that begins with a local file header
// and whose signed 32-bit value at offset 24 is at least 1.
bool LooksLikeArchive(ArchiveFile& file) {
    unsigned char head[32];
    if (!file.ReadAt(0, head, sizeof head)) return false;
    if (memcmp(head, "PK\x03\x04", 4) != 0) return false;
    return static_cast<int32_t>(Le32(head + 24)) >= 1;
}

struct EntryInfo {
    unz_file_info64 info{};
    uint64_t dataStart = 0;  // of the entry's data, from the start of the archive
    char name[kMaxPath + 1] = {};
    std::vector<unsigned char> localExtra;
};

bool IsFolderEntry(const EntryInfo& e) {
    uLong a = e.info.external_fa;
    return (a & 0x10) != 0 || (a & 0x40000000) != 0;
}

DWORD NewFileAttributes(uLong a) {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (a & 0x20) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (a & 0x02) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!(a & 0x00800000) || (a & 0x01)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (a & 0x04) attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

constexpr uint64_t kCentralRecordSize = 46;

// A set of the archive offsets met so far: open addressing over a power-of-two
// table of offsets plus one (zero marks a free slot), kept at most half full.
class OffsetSet {
   public:
    // False when `offset` was already in the set.
    bool Insert(uint64_t offset) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        uint64_t key = offset + 1;
        size_t mask = slots_.size() - 1;
        for (size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;;
             i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == 0) {
                slots_[i] = key;
                ++count_;
                return true;
            }
        }
    }

   private:
    void Grow() {
        std::vector<uint64_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
        old.swap(slots_);
        count_ = 0;
        for (uint64_t key : old)
            if (key) Insert(key - 1);
    }
    std::vector<uint64_t> slots_;
    size_t count_ = 0;
};

uint64_t RecordSize(const unz_file_info64& info) {
    return kCentralRecordSize + info.size_filename + info.size_file_extra + info.size_file_comment;
}

// The archive, its central directory as the end record gives it, and its current
// entry. Entries are reached by stepping forward from the first; a failed step is a
// failure of that entry, never taken for the end of the archive.
class Archive {
   public:
    // Over an open file, which it reads from then on and closes with itself.
    explicit Archive(ArchiveFile& file) : file_(file) {
        zlib_filefunc64_def functions = file_.Functions();
        handle_ = unzOpen2_64("", &functions);
    }
    ~Archive() { Close(); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    void Close() {
        if (handle_) unzClose(handle_);
        handle_ = nullptr;
    }

    // The number of entries that the end record states, when the central records
    // are exactly that many and fill the directory from its stated offset to its
    // stated size; false otherwise (a count that wrapped, a directory cut short, a
    // record that runs past the directory's end).
    bool Count(uint32_t& total) {
        CentralDirectory dir;
        unz_global_info64 global;
        if (!LocateCentralDirectory(file_, dir) || unzGetGlobalInfo64(handle_, &global) != UNZ_OK ||
            global.number_entry != dir.entries || dir.entries > UINT32_MAX)
            return false;
        uint64_t end = dir.offset + dir.size;
        uint64_t next = dir.offset;
        for (uint64_t i = 0; i < dir.entries; ++i) {
            unz_file_info64 info;
            if ((i == 0 ? unzGoToFirstFile(handle_) : unzGoToNextFile(handle_)) != UNZ_OK ||
                unzGetOffset64(handle_) != next ||
                unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
                return false;
            next += RecordSize(info);
            if (next > end) return false;
        }
        if (next != end) return false;
        total = static_cast<uint32_t>(dir.entries);
        return true;
    }

    // The first entry, or the one after the entry read last: its information with
    // its local header checked against the central record (the library checks
    // signature, method, CRC-32, sizes and name length; the name's bytes are checked
    // here) and its local extra field read. The entry is left open for its data.
    bool OpenNext(bool first, EntryInfo& out) {
        if ((first ? unzGoToFirstFile(handle_) : unzGoToNextFile(handle_)) != UNZ_OK) return false;
        out = EntryInfo();
        if (unzGetCurrentFileInfo64(handle_, &out.info, out.name, sizeof out.name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return false;
        // A name over 259 bytes is refused (the library would leave it unterminated),
        // and a NUL inside one would cut it short: "safe", NUL, "../../x" is not "safe".
        if (out.info.size_filename > kMaxPath || strlen(out.name) != out.info.size_filename) return false;
        if (out.info.compression_method != 0 && out.info.compression_method != Z_DEFLATED) return false;
        if (unzOpenCurrentFile(handle_) != UNZ_OK) return false;
        open_ = true;
        int extraSize = unzGetLocalExtrafield(handle_, nullptr, 0);
        if (extraSize < 0) return false;
        if (extraSize > 0) {
            out.localExtra.resize(static_cast<size_t>(extraSize));
            if (unzGetLocalExtrafield(handle_, out.localExtra.data(), static_cast<unsigned>(extraSize)) !=
                extraSize)
                return false;
        }
        // The data follows the local header's name and extra field.
        uint64_t data = unzGetCurrentFileZStreamPos64(handle_);
        if (data < static_cast<uint64_t>(extraSize) + out.info.size_filename) return false;
        uint64_t nameAt = data - static_cast<uint64_t>(extraSize) - out.info.size_filename;
        char localName[kMaxPath];
        if (!file_.ReadAt(nameAt, localName, out.info.size_filename) ||
            memcmp(localName, out.name, out.info.size_filename) != 0)
            return false;
        out.dataStart = data;
        if (!DescriptorAgrees(out)) return false;
        // Two central records that share one local header (and so, by the check above,
        // its name) would write the same file twice over: a damaged directory.
        return dataStarts_.Insert(data);
    }

    int Read(void* out, unsigned size) { return unzReadCurrentFile(handle_, out, size); }

    // Closes the entry opened last; false when its data did not match its CRC-32.
    bool CloseEntry() {
        if (!open_) return true;
        open_ = false;
        return unzCloseCurrentFile(handle_) == UNZ_OK;
    }

   private:
    // A data descriptor follows the data that the central record sizes, and says
    // what the central record says. One that disagrees hides something in the bytes
    // the central record claims (a second local entry, say).
    bool DescriptorAgrees(const EntryInfo& e) {
        if (!(e.info.flag & 8)) return true;
        unsigned char d[24] = {};
        uint64_t at = e.dataStart + e.info.compressed_size;
        if (at > file_.Size()) return false;
        size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof d, file_.Size() - at));
        if (!file_.ReadAt(at, d, length)) return false;
        // The signature is optional, so a descriptor without it is tried as well;
        // the sizes are 8 bytes each in a ZIP64 archive.
        for (size_t from : {size_t{4}, size_t{0}}) {
            if (from == 4 && (length < 4 || memcmp(d, "PK\x07\x08", 4) != 0)) continue;
            if (length >= from + 12 && Le32(d + from) == e.info.crc &&
                Le32(d + from + 4) == e.info.compressed_size &&
                Le32(d + from + 8) == e.info.uncompressed_size)
                return true;
            if (length >= from + 20 && Le32(d + from) == e.info.crc &&
                Le64(d + from + 4) == e.info.compressed_size &&
                Le64(d + from + 12) == e.info.uncompressed_size)
                return true;
        }
        return false;
    }

    ArchiveFile& file_;
    unzFile handle_ = nullptr;
    bool open_ = false;
    OffsetSet dataStarts_;
};

FILETIME UnixTimeToFileTime(uint32_t seconds) {
    ULARGE_INTEGER v;
    v.QuadPart = static_cast<ULONGLONG>(seconds) * 10000000ULL + 116444736000000000ULL;
    return {v.LowPart, v.HighPart};
}

struct EntryTimes {
    FILETIME creation, access, write;
};

// The DOS date and time as they stand (no time-zone conversion), replaced time by
// time from the first "UT" block of the local extra field, read as UTC.
EntryTimes TimesOf(const EntryInfo& e) {
    FILETIME dos{};
    DosDateTimeToFileTime(HIWORD(e.info.dosDate), LOWORD(e.info.dosDate), &dos);
    EntryTimes times{dos, dos, dos};
    const std::vector<unsigned char>& x = e.localExtra;
    for (size_t pos = 0; pos + 4 <= x.size();) {
        unsigned id = x[pos] | x[pos + 1] << 8;
        size_t size = x[pos + 2] | x[pos + 3] << 8;
        size_t data = pos + 4;
        if (id == 0x5455) {
            size_t end = std::min(data + size, x.size());
            if (data >= end) break;
            unsigned flags = x[data];
            size_t at = data + 1;
            FILETIME* slots[3] = {&times.write, &times.access, &times.creation};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (at + 4 > end) break;
                int32_t t = static_cast<int32_t>(x[at] | x[at + 1] << 8 | x[at + 2] << 16 |
                                                 static_cast<uint32_t>(x[at + 3]) << 24);
                at += 4;
                // A time before 1970 has no defined conversion: the DOS time stands.
                if (t >= 0) *slots[bit] = UnixTimeToFileTime(static_cast<uint32_t>(t));
            }
            break;
        }
        pos = data + size;
    }
    return times;
}

// Writes the data of the open current entry to `outPath`. The entry is whole only
// when exactly its declared size arrived and its CRC-32 matches: a stream that ends
// early would otherwise be written short without any error from the library.
bool ExtractFile(Archive& archive, const EntryInfo& entry, const std::string& outPath, HeartbeatPacer& pacer,
                 ExtractFailure& failure) {
    // `failure` names the entry already; a failure of the system's replaces that.
    // An encrypted entry would be written as garbage: it fails instead.
    if (entry.info.flag & 1) return false;
    std::wstring path = WideFromGbk(outPath.c_str());
    DWORD attributes = NewFileAttributes(entry.info.external_fa);
    UniqueFile out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    // An earlier read-only, hidden or system file refuses to be replaced: its
    // attributes are reset and it is replaced then. (Asked only when refused, as a
    // call on a path where nothing exists yet costs more than creating the file.)
    if (!out && GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL))
        out.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr));
    if (!out) {
        failure = {outPath, GetLastError()};
        return false;
    }

    char piece[kPieceSize];
    bool ok = true;
    uint64_t written = 0;
    for (;;) {
        pacer.Check();
        int got = archive.Read(piece, sizeof piece);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        DWORD put = 0;
        bool wrote = WriteFile(out.get(), piece, static_cast<DWORD>(got), &put, nullptr) != FALSE;
        if (!wrote || put != static_cast<DWORD>(got)) {
            // A write that took less than asked for ran out of room.
            failure = {outPath, wrote ? ERROR_DISK_FULL : GetLastError()};
            ok = false;
            break;
        }
        written += put;
    }
    if (written != entry.info.uncompressed_size) ok = false;
    // The library compares the CRC-32 of what it handed out once the declared size
    // was delivered, which the size test above makes sure of.
    if (!archive.CloseEntry()) ok = false;
    // A whole file gets the entry's times and ends with normal attributes, set in
    // one call on the open file rather than two on its path.
    bool normal = false;
    if (ok && GetFileType(out.get()) == FILE_TYPE_DISK) {
        EntryTimes t = TimesOf(entry);
        FILE_BASIC_INFO basic{};
        basic.CreationTime.LowPart = t.creation.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(t.creation.dwHighDateTime);
        basic.LastAccessTime.LowPart = t.access.dwLowDateTime;
        basic.LastAccessTime.HighPart = static_cast<LONG>(t.access.dwHighDateTime);
        basic.LastWriteTime.LowPart = t.write.dwLowDateTime;
        basic.LastWriteTime.HighPart = static_cast<LONG>(t.write.dwHighDateTime);
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        normal = SetFileInformationByHandle(out.get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
    }
    if (!CloseHandle(out.release()) && ok) {
        failure = {outPath, GetLastError()};
        ok = false;
    }
    if (ok && !normal) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ok;
}

// The walk over an archive file that is open, or that could not be opened (`file`
// closed) although something exists at its path.
int Extract(ArchiveFile& file, const char* targetFolder, const ProgressSink& progress, const Heartbeat& beat,
            ExtractFailure& failure) {
    HeartbeatPacer pacer(beat);
    uint32_t total = 0;
    uint32_t done = 0;
    bool stop = false;
    Archive* archive = nullptr;

    auto raise = [&]() {
        int percent = total == 0 ? 0 : static_cast<int>(static_cast<double>(done) / total * 100.0);
        if (progress && progress(percent) == ProgressReply::Stop) stop = true;
    };
    auto finish = [&](int result) {
        done = total;
        raise();
        if (archive) archive->Close();
        return result;
    };

    DWORD target = GetFileAttributesW(WideFromGbk(targetFolder).c_str());
    if (target == INVALID_FILE_ATTRIBUTES && !CreateFolderLevels(targetFolder, failure)) return finish(0);
    // From here on, unless the system says otherwise, the archive is what is wrong.
    if (!file.IsOpen()) return finish(0);
    failure = {};
    if (!LooksLikeArchive(file)) return finish(0);

    Archive opened(file);
    if (!opened.IsOpen()) return finish(0);
    archive = &opened;
    if (!opened.Count(total)) return finish(0);
    if (target != INVALID_FILE_ATTRIBUTES && !(target & FILE_ATTRIBUTE_DIRECTORY)) {
        failure = {targetFolder, ERROR_DIRECTORY};  // a file where the folder should be
        return finish(0);
    }

    // Every counted entry must be read and extracted whole; the walk ends only
    // after the last one the end record states.
    EntryInfo entry;
    for (uint32_t i = 0; i < total; ++i) {
        pacer.Check();
        // The damage is told at the entry whose record was read, as far as it was.
        entry.name[0] = '\0';
        bool next = opened.OpenNext(i == 0, entry);
        failure = {entry.name, 0};
        if (!next) return finish(0);
        std::string outPath = OutputPathOf(targetFolder, entry.name);
        if (IsFolderEntry(entry)) {
            // A folder carries no data: a record that says folder and has a size is
            // one whose file would silently become an empty folder.
            if (entry.info.uncompressed_size != 0) return finish(0);
            // A folder entry "./" names the target itself, which exists by now.
            if (outPath.empty() && NamesTargetItself(entry.name)) outPath = TextOrEmpty(targetFolder);
            if (outPath.empty()) return finish(0);
            if (!Exists(outPath.c_str()) && !CreateFolderLevels(outPath, failure)) return finish(0);
            if (!opened.CloseEntry()) return finish(0);
        } else {
            if (outPath.empty()) return finish(0);
            if (!ExtractFile(opened, entry, outPath, pacer, failure)) return finish(0);
        }
        done = i;
        raise();
        if (stop) {
            opened.Close();
            return 1;
        }
    }
    return finish(1);
}

// Nothing at the archive's place: a single report of 0, then -1.
int NoArchive(const ProgressSink& progress) {
    if (progress) progress(0);
    return -1;
}

}  // namespace

int UnzipArchive(const char* archivePath, const char* targetFolder, const ProgressSink& progress,
                 const Heartbeat& beat, ExtractFailure* failure) {
    ExtractFailure ignored;
    ExtractFailure& report = failure ? *failure : ignored;
    report = {};
    if (!archivePath || !targetFolder) return -1;
    ArchiveFile file;
    if (!file.Open(archivePath)) {
        report = {archivePath, GetLastError()};
        if (!Exists(archivePath)) return NoArchive(progress);
    }
    return Extract(file, targetFolder, progress, beat, report);
}

int UnzipOpenArchive(HANDLE archive, const char* targetFolder, const ProgressSink& progress,
                     const Heartbeat& beat, ExtractFailure* failure) {
    ExtractFailure ignored;
    ExtractFailure& report = failure ? *failure : ignored;
    report = {};
    if (!targetFolder) return -1;
    ArchiveFile file;
    if (!file.Attach(archive)) {
        report = {"", ERROR_INVALID_HANDLE};
        return NoArchive(progress);
    }
    return Extract(file, targetFolder, progress, beat, report);
}
