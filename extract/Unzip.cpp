#include "extract/Unzip.h"

#include "base/Folder.h"
#include "base/Handle.h"
#include "base/PhaseClock.h"
#include "extract/ArchiveFile.h"
#include "extract/EntryPath.h"
#include "base/Text.h"

#include <windows.h>

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kPieceSize = 16384;

bool Exists(const char* path) {
    return GetFileAttributesW(WideFromGbk(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Told of each folder level (its path, without a trailing backslash) before it is
// made and after: the walk on workers makes folders ahead of the entries it has
// retired, and must be able to take them back.
struct FolderWatch {
    // False: the level is not made, and nothing is told (the walk has ended
    // meanwhile, or the folder is to be looked at again).
    // (`wide`: the same path as the system takes it.)
    virtual bool Before(const std::string& level, const std::wstring& wide) = 0;
    virtual void Made(const std::string& level) = 0;
};

// The target folder and every folder below it that the extraction made or opened,
// held from then until the extraction ends: no other process can move them aside,
// and every output file is checked to lie inside the target as it was opened. Used
// by the walk's thread only; workers read the target's final path.
class HeldTree {
   public:
    // Opens the target's levels (making the missing ones with the protected access
    // list); a relative target, or the empty one (the root of the current drive), is
    // taken as the system resolves it.
    bool HoldTarget(const char* targetFolder, ExtractFailure& failure) {
        prefix_ = TextOrEmpty(targetFolder);
        if (!EndsWithBackslash(prefix_.c_str())) prefix_ += '\\';
        std::wstring given = WideFromGbk(prefix_.c_str());
        wchar_t full[MAX_PATH];
        DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
        if (length == 0 || length >= MAX_PATH) {
            failure = {TextOrEmpty(targetFolder), length ? ERROR_FILENAME_EXCED_RANGE : GetLastError()};
            return false;
        }
        std::wstring failedLevel;
        if (DWORD error = HoldFolderPath(full, levels_, &failedLevel)) {
            failure = {GbkFromWide(failedLevel).text.get(), error};
            return false;
        }
        target_ = levels_.size() - 1;
        targetFinal_ = levels_[target_].FinalPath();
        return true;
    }

    // Read by the workers while the walk holds more folders: a copy of its own.
    const std::wstring& TargetFinalPath() const { return targetFinal_; }

    // Makes or opens every level of the folder `path` below the target (scanned
    // character by character, so that a trail byte of a double-byte character is
    // never taken for a separator); each must lie directly in the one above. A new
    // level takes the target's access list. `watch` is told of each level made.
    bool HoldFolder(const std::string& path, ExtractFailure& failure, FolderWatch* watch) {
        std::string folder = path;
        if (!EndsWithBackslash(folder.c_str())) folder += '\\';
        if (folder.size() <= prefix_.size()) return true;
        size_t parent = target_;
        for (const char* p = folder.c_str() + prefix_.size(); *p; p = NextChar(p)) {
            if (*p != '\\') continue;
            std::string_view name(folder.c_str(), static_cast<size_t>(p - folder.c_str()));
            auto known = Find(name);
            if (Found(known, name)) {
                parent = *known;
                continue;
            }
            std::string level(name);
            std::wstring wide = WideFromGbk(level.c_str());
            HeldFolder opened;
            DWORD error = ERROR_ALREADY_EXISTS;
            if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
                if (watch && !watch->Before(level, wide)) return false;
                // Made in the level above through its handle, wherever that now lies.
                error = CreateFolderIn(levels_[parent], NameOf(wide), nullptr, opened);
                if (!error && watch) watch->Made(level);
            }
            // One that stands there (or that another process made since) is opened
            // as what it is.
            if (error == ERROR_ALREADY_EXISTS) error = OpenFolderLevel(wide, &levels_[parent], opened);
            if (error) {
                failure = {level, error};
                return false;
            }
            parent = levels_.size();
            held_.insert(known, parent);  // nothing changed held_ since it was looked up
            names_.push_back(std::move(level));
            levels_.push_back(std::move(opened));
        }
        return true;
    }

    // The held folder that the output file `path` lies directly in (the target, or a
    // level made or opened for a folder entry); null when none is held.
    HANDLE FolderOf(const std::string& path) const {
        const char* last = FindLastBackslash(path.c_str());
        if (!last) return nullptr;
        std::string_view folder(path.c_str(), static_cast<size_t>(last - path.c_str()));
        if (folder.size() + 1 == prefix_.size() && prefix_.compare(0, folder.size(), folder) == 0)
            return levels_[target_].Handle();
        auto known = Find(folder);
        return Found(known, folder) ? levels_[*known].Handle() : nullptr;
    }

    // Lets a level go that is to be removed again (`level` as told to the watch).
    void Forget(const std::string& level) {
        auto known = Find(level);
        if (!Found(known, level)) return;
        levels_[*known].Release();
        held_.erase(known);
    }

   private:
    using Held = std::vector<size_t>::const_iterator;
    // Where the level `folder` is, or would be, in held_.
    Held Find(std::string_view folder) const {
        return std::lower_bound(held_.begin(), held_.end(), folder,
                                [this](size_t i, std::string_view key) { return LevelName(i) < key; });
    }
    bool Found(Held at, std::string_view folder) const {
        return at != held_.end() && LevelName(*at) == folder;
    }
    // The path of the level at `i` in levels_, below the target.
    const std::string& LevelName(size_t i) const { return names_[i - target_ - 1]; }

    std::string prefix_;              // the target as output paths begin, with a backslash
    std::vector<HeldFolder> levels_;  // from the drive's root down to the target, then below it
    size_t target_ = 0;
    std::wstring targetFinal_;
    std::vector<std::string> names_;  // of each level in levels_ below the target, in order
    std::vector<size_t> held_;        // the held levels below the target (indexes in levels_), by name
};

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
    return IsFolderAttributes(e.info.external_fa);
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
    // `bytes`: the entries' uncompressed sizes, added up.
    bool Count(uint32_t& total, uint64_t& bytes) {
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
            bytes += info.uncompressed_size;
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

    // Where the central record of the entry read last by OpenNext lies (the library
    // tells 0 once the entry was set by MoveTo or OpenAt instead), and that entry
    // opened again from there (by another Archive over the same file, or by the walk
    // itself, which has checked it already).
    uint64_t RecordOffset() const { return unzGetOffset64(handle_); }
    bool OpenAt(uint64_t record) {
        if (!MoveTo(record) || unzOpenCurrentFile(handle_) != UNZ_OK) return false;
        open_ = true;
        return true;
    }
    // Back to the entry at `record` (from RecordOffset) without opening it: the next
    // OpenNext reads the entry after it.
    bool MoveTo(uint64_t record) { return unzSetOffset64(handle_, record) == UNZ_OK; }

    int Read(void* out, unsigned size) { return unzReadCurrentFile(handle_, out, size); }
    const ArchiveFile& File() const { return file_; }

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

// A failure found where a read of the archive file failed is that read's: the bytes
// never came, which says nothing of the archive.
void TellFailedRead(const ArchiveFile& file, ExtractFailure& failure) {
    if (failure.error != 0 || !file.ReadError()) return;
    failure.error = file.ReadError();
    failure.reading = true;
}

// The DOS date and time as they stand (no time-zone conversion), replaced time by
// time from the first "UT" block of the local extra field, read as UTC.
void StampTimes(const EntryInfo& e, FILE_BASIC_INFO& basic) {
    FILETIME dos{};
    DosDateTimeToFileTime(HIWORD(e.info.dosDate), LOWORD(e.info.dosDate), &dos);
    LARGE_INTEGER* slots[3] = {&basic.LastWriteTime, &basic.LastAccessTime, &basic.CreationTime};
    for (LARGE_INTEGER* slot : slots) {
        slot->LowPart = dos.dwLowDateTime;
        slot->HighPart = static_cast<LONG>(dos.dwHighDateTime);
    }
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
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit))) continue;
                if (at + 4 > end) break;
                auto t = static_cast<int32_t>(Le32(&x[at]));
                at += 4;
                // A time before 1970 has no defined conversion: the DOS time stands.
                if (t >= 0) slots[bit]->QuadPart = t * 10000000LL + 116444736000000000LL;
            }
            break;
        }
        pos = data + size;
    }
}

// A file written by a worker ahead of the entries retired so far: a new file may be
// made at once (and is taken back if the walk ends before its entry), but anything
// that stands at its path is replaced only in its turn, once every entry before it
// is retired, as one thread would have come to it.
struct Ahead {
    virtual bool AwaitTurn() = 0;  // false: the walk ended before this entry's turn
    virtual bool Abandoned() = 0;  // the walk ended: stop writing
    bool inOrder = false;          // wait for the turn before anything
    bool created = false;          // a new file was made
};

// Writes the data of the open current entry to `outPath`. The entry is whole only
// when exactly its declared size arrived and its CRC-32 matches: a stream that ends
// early would otherwise be written short without any error from the library.
// `pacer` is the heartbeat's, on the thread that raises events only.
// `path` is `outPath` as the system takes it, `folder` the held folder the file lies
// directly in (HeldTree::FolderOf), `targetFinal` the target's final path.
bool ExtractFile(Archive& archive, const EntryInfo& entry, const std::string& outPath,
                 const std::wstring& path, const std::wstring& targetFinal, HANDLE folder,
                 HeartbeatPacer* pacer, ExtractFailure& failure, Ahead* ahead = nullptr) {
    // `failure` names the entry already; a failure of the system's replaces that.
    // An encrypted entry would be written as garbage: it fails instead.
    if (entry.info.flag & 1) return false;
    DWORD attributes = NewFileAttributes(entry.info.external_fa);
    UniqueFile out;
    // A file met ahead of its turn is made at once when it is new; whatever stands
    // at its path is opened only in its turn.
    if (ahead && ahead->inOrder && !ahead->AwaitTurn()) return false;
    bool created = false;
    auto turn = [ahead] { return ahead->AwaitTurn(); };
    FunctionRef<bool()> awaitTurn;
    if (ahead && !ahead->inOrder) awaitTurn = turn;
    DWORD error = OpenOutputFile(path, targetFinal, attributes, out, &created, awaitTurn, folder);
    if (ahead) ahead->created = created;
    if (error == ERROR_CANCELLED) return false;  // the walk ended before this entry's turn
    if (error) {
        failure = {outPath, error};
        return false;
    }

    char piece[kPieceSize];
    bool ok = true;
    uint64_t written = 0;
    for (;;) {
        if (pacer) pacer->Check();
        if (ahead && ahead->Abandoned()) {
            ok = false;
            break;
        }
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
        FILE_BASIC_INFO basic{};
        StampTimes(entry, basic);
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        normal = SetFileInformationByHandle(out.get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
    }
    if (!CloseHandle(out.release()) && ok) {
        failure = {outPath, GetLastError()};
        ok = false;
    }
    if (ok && !normal) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!ok) TellFailedRead(archive.File(), failure);
    return ok;
}

enum class Step { Failed, Folder, File };

// Reads entry `i` (the next after the one read last) and finds its output path: a
// folder entry's, its record checked, or a file entry's; or a failure, with
// `failure` naming the entry as far as its record was read.
Step ReadEntry(Archive& archive, uint32_t i, const char* targetFolder, EntryInfo& entry, std::string& outPath,
               ExtractFailure& failure) {
    entry.name[0] = '\0';
    bool next = archive.OpenNext(i == 0, entry);
    failure = {entry.name, 0};
    if (!next) return Step::Failed;
    outPath = OutputPathOf(targetFolder, entry.name);
    if (!IsFolderEntry(entry)) return outPath.empty() ? Step::Failed : Step::File;
    // A folder carries no data: a record that says folder and has a size is one
    // whose file would silently become an empty folder.
    if (entry.info.uncompressed_size != 0) return Step::Failed;
    // A folder entry "./" names the target itself, which exists by now.
    if (outPath.empty() && NamesTargetItself(entry.name)) outPath = TextOrEmpty(targetFolder);
    return outPath.empty() ? Step::Failed : Step::Folder;
}

// A folder entry: its folder made unless something stands at its path.
bool MakeFolderEntry(Archive& archive, const std::string& outPath, HeldTree& tree, ExtractFailure& failure,
                     FolderWatch* watch = nullptr) {
    if (!tree.HoldFolder(outPath, failure, watch)) return false;
    return archive.CloseEntry();
}

// zlib makes its CRC and fixed Huffman tables at their first use, which is safe on
// one thread only: they are made before any worker starts.
void PrepareZlibTables() {
    get_crc_table();
    static const unsigned char kEmptyFixedBlock[] = {0x03, 0x00};
    unsigned char out[1];
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return;
    z.next_in = const_cast<unsigned char*>(kEmptyFixedBlock);
    z.avail_in = sizeof kEmptyFixedBlock;
    z.next_out = out;
    z.avail_out = sizeof out;
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
}

// True when `path` is the folder `level` or lies below it, case ignored.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& level) {
    size_t n = level.size();
    if (path.size() < n) return false;
    if (CompareStringOrdinal(path.data(), static_cast<int>(n), level.data(), static_cast<int>(n), TRUE) !=
        CSTR_EQUAL)
        return false;
    return path.size() == n || path[n] == L'\\';
}

// The walk with file entries written by worker threads. The caller's thread reads
// and checks every entry in archive order, makes the folders and queues each file
// entry; each worker reads the entries it takes through a handle of its own,
// inflates, checks, writes and stamps them; the caller's thread retires the entries
// strictly in archive order and raises each one's event then. Threads wake each
// other only when the other side sleeps: every wait and signal costs a system call.
class Pipeline : FolderWatch {
   public:
    static constexpr uint32_t kSlots = 64;  // entries queued ahead of the one retired next
    static constexpr uint32_t kBatch = 8;   // entries done at the head that wake the walk
    static constexpr DWORD kWaitMs = 20;    // the walk's longest sleep, for the heartbeat
    // The largest entry the walk writes itself instead of sleeping: a few milliseconds
    // of work, so that its events and the heartbeat keep their pace.
    static constexpr uint64_t kHelpSize = 256 * 1024;

    // Result of Walk when the progress handler stopped it.
    static constexpr int kStopped = 2;

    Pipeline(ArchiveFile& file, unsigned workers) {
        InitializeCriticalSection(&lock_);
        if (workers < 2) return;
        PrepareZlibTables();
        for (unsigned i = 0; i < workers; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->pipeline = this;
            if (!worker->file.OpenAgain(file)) break;
            worker->archive = std::make_unique<Archive>(worker->file);
            if (!worker->archive->IsOpen()) break;
            // A small stack: the worker's largest frame is its 16 KiB piece.
            worker->thread = CreateThread(nullptr, 256 * 1024, &Pipeline::WorkerMain, worker.get(),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (!worker->thread) break;
            workers_[started_++] = std::move(worker);
        }
    }
    ~Pipeline() {
        EnterCriticalSection(&lock_);
        quit_ = true;
        WakeAllConditionVariable(&work_);
        WakeAllConditionVariable(&turn_);
        LeaveCriticalSection(&lock_);
        for (unsigned i = 0; i < started_; ++i) {
            WaitForSingleObject(workers_[i]->thread, INFINITE);
            CloseHandle(workers_[i]->thread);
        }
        DeleteCriticalSection(&lock_);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // No worker started: the walk runs on one thread.
    bool Running() const { return started_ > 0; }

    // Walks `total` entries: 1 at the end, 0 after a failure (`failure` says which),
    // kStopped when `retired` (called for each entry in order) returned false. On a
    // failure or a stop, whatever workers made for entries after that one is
    // removed again.
    template <typename Retired>
    int Walk(Archive& archive, uint32_t total, const char* targetFolder, HeldTree& tree,
             HeartbeatPacer& pacer, ExtractFailure& failure, const Retired& retired) {
        pacer_ = &pacer;
        retireContext_ = &retired;
        retire_ = [](const void* context, uint32_t i) { return (*static_cast<const Retired*>(context))(i); };
        tree_ = &tree;
        while (outcome_ < 0) {
            pacer.Check();
            RetireDone();
            if (outcome_ >= 0) break;
            if (retireNext_ == total) {
                outcome_ = 1;
                break;
            }
            if (!walkEnded_ && walkNext_ - retireNext_ < kSlots) {
                WalkOne(archive, total, targetFolder);
                continue;
            }
            if (!Help(archive)) WaitForHead();
        }
        End();
        // As one thread leaves it: the entry where the walk ended, or the last one.
        if (outcome_ == 0) failure = failed_;
        if (outcome_ == 1) failure = Slot(walkNext_ - 1).failure;
        if (outcome_ == kStopped) failure = Slot(retireNext_).failure;
        return outcome_;
    }

   private:
    enum class State : uint8_t { Queued, Taken, AwaitingTurn, Done };

    // What the walk and the workers keep of an entry, made anew for each.
    struct JobState {
        bool file = false;
        State state = State::Done;
        bool ok = true;
        bool inOrder = false;
        bool created = false;
        uint64_t record = 0;
        std::string outPath;
        std::wstring wide;              // a file's path, as the system takes it
        HANDLE folder = nullptr;        // the held folder it lies directly in, if any
        std::vector<std::string> made;  // folder levels made for this entry, in order
    };
    // An entry's slot: ReadEntry reads its entry and failure afresh.
    struct Job : JobState {
        EntryInfo entry;
        ExtractFailure failure;
    };

    struct Worker : Ahead {
        Pipeline* pipeline = nullptr;
        ArchiveFile file;
        std::unique_ptr<Archive> archive;
        HANDLE thread = nullptr;
        uint32_t index = 0;

        bool AwaitTurn() override { return pipeline->AwaitTurn(index); }
        bool Abandoned() override { return pipeline->abandoned_; }
    };

    // The walk writing an entry itself: its turn comes as the walk retires the
    // entries before it.
    struct Helper : Ahead {
        Pipeline* pipeline = nullptr;
        uint32_t index = 0;

        bool AwaitTurn() override { return pipeline->RetireUpTo(index); }
        bool Abandoned() override { return false; }
    };

    Job& Slot(uint32_t i) { return jobs_[i % kSlots]; }

    static DWORD WINAPI WorkerMain(void* context) {
        auto* worker = static_cast<Worker*>(context);
        worker->pipeline->Work(*worker);
        return 0;
    }

    void Work(Worker& worker) {
        EnterCriticalSection(&lock_);
        for (;;) {
            while (takeNext_ < walkNext_ && !Slot(takeNext_).file) ++takeNext_;
            if (quit_) break;
            if (abandoned_ || takeNext_ == walkNext_) {
                ++idle_;
                SleepConditionVariableCS(&work_, &lock_, INFINITE);
                --idle_;
                continue;
            }
            uint32_t index = takeNext_++;
            Job& job = Slot(index);
            job.state = State::Taken;
            ++busy_;
            LeaveCriticalSection(&lock_);

            worker.index = index;
            worker.inOrder = job.inOrder;
            worker.created = false;
            bool ok = false;
            if (worker.archive->OpenAt(job.record)) {
                ok = ExtractFile(*worker.archive, job.entry, job.outPath, job.wide, tree_->TargetFinalPath(),
                                 job.folder, nullptr, job.failure, &worker);
            } else {
                worker.archive->CloseEntry();
            }

            EnterCriticalSection(&lock_);
            job.ok = ok;
            job.created = worker.created;
            job.state = State::Done;
            --busy_;
            if (walkWaiting_ && WalkShouldWake()) WakeConditionVariable(&walk_);
        }
        LeaveCriticalSection(&lock_);
    }

    // Called by a worker whose file must wait for its turn.
    bool AwaitTurn(uint32_t index) {
        EnterCriticalSection(&lock_);
        Slot(index).state = State::AwaitingTurn;
        if (walkWaiting_ && WalkShouldWake()) WakeConditionVariable(&walk_);
        while (retireNext_ != index && !abandoned_) {
            ++turnWaiting_;
            SleepConditionVariableCS(&turn_, &lock_, INFINITE);
            --turnWaiting_;
        }
        bool go = !abandoned_;
        Slot(index).state = State::Taken;
        LeaveCriticalSection(&lock_);
        return go;
    }

    // Instead of sleeping, the walk writes the next entry no worker has taken yet
    // when it is small and new at its path, as a worker would, through its own
    // archive (moved back to where it walks afterwards). False when there is none.
    bool Help(Archive& archive) {
        EnterCriticalSection(&lock_);
        while (takeNext_ < walkNext_ && !Slot(takeNext_).file) ++takeNext_;
        uint32_t index = takeNext_;
        bool take = index < walkNext_ && !Slot(index).inOrder &&
                    Slot(index).entry.info.uncompressed_size <= kHelpSize;
        if (take) {
            ++takeNext_;
            Slot(index).state = State::Taken;
        }
        LeaveCriticalSection(&lock_);
        if (!take) return false;
        Job& job = Slot(index);
        Helper helper;
        helper.pipeline = this;
        helper.index = index;
        bool ok = false;
        if (archive.OpenAt(job.record)) {
            ok = ExtractFile(archive, job.entry, job.outPath, job.wide, tree_->TargetFinalPath(), job.folder,
                             pacer_, job.failure, &helper);
        } else {
            archive.CloseEntry();
        }
        // A walk that cannot go back to its place ends at the next entry it reads.
        archive.MoveTo(walked_);
        EnterCriticalSection(&lock_);
        job.ok = ok;
        job.created = helper.created;
        job.state = State::Done;
        LeaveCriticalSection(&lock_);
        return true;
    }

    // Called by the walk for an entry it writes whose turn it must wait for: retires
    // the entries before it. False when the walk ended first.
    bool RetireUpTo(uint32_t index) {
        while (outcome_ < 0 && retireNext_ != index) {
            pacer_->Check();
            RetireDone();
            if (outcome_ < 0 && retireNext_ != index) WaitForHead(index);
        }
        return outcome_ < 0;
    }

    // (Under the lock.) The walk sleeps until enough entries at the head are done,
    // or the head waits for its turn, or, once it has ended, no worker is busy.
    bool WalkShouldWake() {
        if (abandoned_) return busy_ == 0;
        uint32_t doneAtHead = 0;
        for (uint32_t i = retireNext_; i < walkNext_; ++i) {
            State state = Slot(i).state;
            if (state == State::AwaitingTurn) return true;
            if (state != State::Done) return false;
            if (++doneAtHead >= walkNeed_) return true;
        }
        return true;
    }

    // (`before`: only the entries before this one count.)
    void WaitForHead(uint32_t before = UINT32_MAX) {
        EnterCriticalSection(&lock_);
        walkNeed_ = std::min({kBatch, walkNext_ - retireNext_, before - retireNext_});
        if (!WalkShouldWake()) {
            walkWaiting_ = true;
            SleepConditionVariableCS(&walk_, &lock_, kWaitMs);
            walkWaiting_ = false;
        }
        LeaveCriticalSection(&lock_);
    }

    // Raises the events of the entries done at the head, in order; sets the outcome
    // at a failed entry or a stop.
    void RetireDone() {
        for (;;) {
            EnterCriticalSection(&lock_);
            bool ready = retireNext_ < walkNext_ && Slot(retireNext_).state == State::Done;
            LeaveCriticalSection(&lock_);
            if (!ready) return;
            Job& job = Slot(retireNext_);
            if (!job.ok) {
                failed_ = job.failure;
                outcome_ = 0;
                return;
            }
            if (!retire_(retireContext_, retireNext_)) {
                outcome_ = kStopped;
                return;
            }
            EnterCriticalSection(&lock_);
            ++retireNext_;
            if (turnWaiting_) WakeAllConditionVariable(&turn_);
            LeaveCriticalSection(&lock_);
        }
    }

    // Reads, checks and queues the next entry; a folder entry's folder is made here.
    void WalkOne(Archive& archive, uint32_t total, const char* targetFolder) {
        Job& job = Slot(walkNext_);
        static_cast<JobState&>(job) = JobState();
        Step step = ReadEntry(archive, walkNext_, targetFolder, job.entry, job.outPath, job.failure);
        walked_ = archive.RecordOffset();
        if (step == Step::Folder) {
            walking_ = &job;
            job.ok = MakeFolderEntry(archive, job.outPath, *tree_, job.failure, this);
            if (lookAgain_ && outcome_ < 0) {
                lookAgain_ = false;
                job.ok = MakeFolderEntry(archive, job.outPath, *tree_, job.failure, this);
            }
            walking_ = nullptr;
            // The walk ended while the folder waited for the entries before it: the
            // levels made for it before that go again.
            if (outcome_ >= 0) {
                TakeBackFolders(job);
                return;
            }
        } else if (step == Step::File) {
            // The worker opens the entry again through its own handle.
            job.record = archive.RecordOffset();
            archive.CloseEntry();
            job.file = true;
            job.state = State::Queued;
            // A path met before in this walk (the same name, or one that differs in
            // case only) is written in its turn, after the earlier entry; so is any
            // whose entry name has a "~", which may be another entry's short name (the
            // target folder's own name does not count: the folder beside an earlier
            // installation has one).
            // (One met earlier and retired already stands on disk: the worker finds it.)
            job.wide = WideFromGbk(job.outPath.c_str());
            job.folder = tree_->FolderOf(job.outPath);
            job.inOrder = strchr(job.entry.name, '~') != nullptr;
            for (uint32_t i = retireNext_; i < walkNext_ && !job.inOrder; ++i)
                job.inOrder = Slot(i).file && SameName(Slot(i).wide, job.wide);
        } else {
            job.ok = false;
        }
        if (!job.ok || walkNext_ + 1 == total) walkEnded_ = true;
        EnterCriticalSection(&lock_);
        ++walkNext_;
        if (job.file && idle_ > 0) WakeConditionVariable(&work_);
        LeaveCriticalSection(&lock_);
    }

    // A folder level is made ahead of the retired entries only when no file entry
    // before it that is not retired yet has its path or one below it: such a file
    // is made first, as one thread would have made it.
    bool Before(const std::string&, const std::wstring& wide) override {
        bool clash = false;
        for (uint32_t i = retireNext_; i < walkNext_ && !clash; ++i)
            clash = Slot(i).file && IsAtOrBelow(Slot(i).wide, wide);
        while (clash && outcome_ < 0 && retireNext_ < walkNext_) {
            pacer_->Check();
            RetireDone();
            if (outcome_ < 0 && retireNext_ < walkNext_) WaitForHead();
        }
        // Once the entries before it are finished, the folder entry is looked at
        // again from the start, as one thread would look at it then.
        lookAgain_ = clash;
        return !clash;
    }
    void Made(const std::string& level) override { walking_->made.push_back(level); }

    // Stops the workers and takes back what they made past the entry where the walk
    // ended, from the last entry backwards (a folder's files before the folder).
    void End() {
        EnterCriticalSection(&lock_);
        abandoned_ = true;
        WakeAllConditionVariable(&work_);
        WakeAllConditionVariable(&turn_);
        while (busy_ > 0) {
            walkWaiting_ = true;
            SleepConditionVariableCS(&walk_, &lock_, kWaitMs);
            walkWaiting_ = false;
            LeaveCriticalSection(&lock_);
            pacer_->Check();
            EnterCriticalSection(&lock_);
        }
        LeaveCriticalSection(&lock_);
        if (outcome_ == 1) return;
        for (uint32_t i = walkNext_; i-- > retireNext_ + 1;) {
            Job& job = Slot(i);
            if (job.file && job.created) TakeBack(job.folder, job.wide, false);
            TakeBackFolders(job);
        }
    }

    // Removes what this walk made, through the held folder it was made in (by its
    // name where none is held).
    static void TakeBack(HANDLE folder, const std::wstring& path, bool isFolder) {
        if (folder) {
            RemoveEntryIn(folder, NameOf(path), isFolder);
            return;
        }
        if (isFolder) {
            RemoveDirectoryW(path.c_str());
            return;
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }

    void TakeBackFolders(const Job& job) {
        for (auto level = job.made.rbegin(); level != job.made.rend(); ++level) {
            tree_->Forget(*level);
            TakeBack(tree_->FolderOf(*level), WideFromGbk(level->c_str()), true);
        }
    }

    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;  // workers wait for entries
    CONDITION_VARIABLE walk_ = CONDITION_VARIABLE_INIT;  // the walk waits for the head
    CONDITION_VARIABLE turn_ = CONDITION_VARIABLE_INIT;  // workers wait for their entry's turn
    std::unique_ptr<Worker> workers_[kMaxWorkers];
    unsigned started_ = 0;
    Job jobs_[kSlots];
    // Shared, under the lock: entries below retireNext_ are retired, below takeNext_
    // taken by workers, below walkNext_ walked.
    uint32_t retireNext_ = 0, takeNext_ = 0, walkNext_ = 0;
    uint32_t idle_ = 0, busy_ = 0, turnWaiting_ = 0, walkNeed_ = 1;
    bool walkWaiting_ = false, quit_ = false;
    volatile bool abandoned_ = false;
    // The walk's own.
    bool walkEnded_ = false;
    int outcome_ = -1;
    ExtractFailure failed_;
    Job* walking_ = nullptr;
    bool lookAgain_ = false;
    uint64_t walked_ = 0;  // the central record of the entry walked last
    HeartbeatPacer* pacer_ = nullptr;
    bool (*retire_)(const void* context, uint32_t entry) = nullptr;
    const void* retireContext_ = nullptr;
    HeldTree* tree_ = nullptr;
};

// Unless the caller asks for a number, by the archive's shape: where entries are
// small (a browser's thousands of files), each file's create and close, which the
// file system serves one at a time, bound the pace: two workers and the walk, which
// writes small entries itself instead of sleeping, wrote as fast as three workers,
// and more were slower, while each thread more costs its stack and the system's own
// memory for it (about 1 MB under Wine); where they are large, inflating is the
// work, and it spreads over as many workers as there are processors, up to
// kMaxWorkers.
unsigned WorkerCount(unsigned asked, uint32_t total, uint64_t bytes) {
    constexpr unsigned kSmallEntryWorkers = 2;
    constexpr uint64_t kLargeEntry = 128 * 1024;  // the average uncompressed size that counts as large
    if (asked == 0) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        bool large = total > 0 && bytes / total >= kLargeEntry;
        asked = std::min<unsigned>(system.dwNumberOfProcessors, large ? kMaxWorkers : kSmallEntryWorkers);
    }
    return std::min<unsigned>({asked, kMaxWorkers, total});
}

// The walk over an archive file that is open, or that could not be opened (`file`
// closed) although something exists at its path.
int Extract(ArchiveFile& file, const char* targetFolder, const ProgressSink& progress, const Heartbeat& beat,
            ExtractFailure& failure, unsigned workers) {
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
        if (result != 1) TellFailedRead(file, failure);
        done = total;
        raise();
        if (archive) archive->Close();
        return result;
    };

    DWORD target = GetFileAttributesW(WideFromGbk(targetFolder).c_str());
    HeldTree tree;
    bool isFolder = target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY);
    PhaseBegin(Phase::TargetLevels);
    bool held = !isFolder || tree.HoldTarget(targetFolder, failure);
    PhaseEnd(Phase::TargetLevels);
    if (!held) return finish(0);
    // From here on, unless the system says otherwise, the archive is what is wrong.
    if (!file.IsOpen()) return finish(0);
    failure = {};
    if (!LooksLikeArchive(file)) return finish(0);

    Archive opened(file);
    if (!opened.IsOpen()) return finish(0);
    archive = &opened;
    uint64_t bytes = 0;
    if (!opened.Count(total, bytes)) return finish(0);
    if (!isFolder) {
        failure = {targetFolder, ERROR_DIRECTORY};  // a file where the folder should be
        return finish(0);
    }

    // Every counted entry must be read and extracted whole; the walk ends only
    // after the last one the end record states.
    Pipeline pipeline(file, WorkerCount(workers, total, bytes));
    if (pipeline.Running()) {
        int result = pipeline.Walk(opened, total, targetFolder, tree, pacer, failure, [&](uint32_t i) {
            done = i;
            raise();
            return !stop;
        });
        if (result != Pipeline::kStopped) return finish(result);
        opened.Close();
        return 1;
    }
    EntryInfo entry;
    std::string outPath;
    for (uint32_t i = 0; i < total; ++i) {
        pacer.Check();
        Step step = ReadEntry(opened, i, targetFolder, entry, outPath, failure);
        if (step == Step::Failed) return finish(0);
        if (step == Step::Folder && !MakeFolderEntry(opened, outPath, tree, failure)) return finish(0);
        if (step == Step::File &&
            !ExtractFile(opened, entry, outPath, WideFromGbk(outPath.c_str()), tree.TargetFinalPath(),
                         tree.FolderOf(outPath), &pacer, failure))
            return finish(0);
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
                 const Heartbeat& beat, ExtractFailure* failure, unsigned workers) {
    ExtractFailure ignored;
    ExtractFailure& report = failure ? *failure : ignored;
    report = {};
    if (!archivePath || !targetFolder) return -1;
    ArchiveFile file;
    if (!file.Open(archivePath)) {
        report = {archivePath, GetLastError()};
        if (!Exists(archivePath)) return NoArchive(progress);
    }
    return Extract(file, targetFolder, progress, beat, report, workers);
}

int UnzipOpenArchive(HANDLE archive, const char* targetFolder, const ProgressSink& progress,
                     const Heartbeat& beat, ExtractFailure* failure, unsigned workers) {
    ExtractFailure ignored;
    ExtractFailure& report = failure ? *failure : ignored;
    report = {};
    if (!targetFolder) return -1;
    ArchiveFile file;
    if (!file.Attach(archive)) {
        report = {"", ERROR_INVALID_HANDLE};
        return NoArchive(progress);
    }
    return Extract(file, targetFolder, progress, beat, report, workers);
}
