// The archive as the extraction reads it, over minizip: its entries stepped through
// in order from the central directory, each checked against its local header
// (ArchiveReader, EntryInfo), an entry's output path (ReadEntry), and the archive
// test and the failures a read tells.
#pragma once

#include "extract/ArchiveFile.h"
#include "extract/EntryPath.h"
#include "extract/ExtractFailure.h"

#include <unzip.h>

#include <cstdint>
#include <string>
#include <vector>

// The archive test: a file of at least 32 bytes that begins with a local file header
// and whose signed 32-bit value at offset 24 is at least 1.
bool LooksLikeArchive(ArchiveFile& file);

struct EntryInfo {
    unz_file_info64 info{};
    uint64_t dataStart = 0;  // of the entry's data, from the start of the archive
    char name[kMaxPath + 1] = {};
    std::vector<unsigned char> localExtra;
};

inline bool IsFolderEntry(const EntryInfo& e) {
    return IsFolderAttributes(e.info.external_fa);
}

// A set of the archive offsets met so far: open addressing over a power-of-two
// table of offsets plus one (zero marks a free slot), kept at most half full.
class OffsetSet {
   public:
    // False when `offset` was already in the set.
    bool Insert(uint64_t offset);

   private:
    void Grow();
    std::vector<uint64_t> slots_;
    size_t count_ = 0;
};

// The archive, its central directory as the end record gives it, and its current
// entry. Entries are reached by stepping forward from the first; a failed step is a
// failure of that entry, never taken for the end of the archive.
class ArchiveReader {
   public:
    // Over an open file, which it reads from then on and closes with itself.
    explicit ArchiveReader(ArchiveFile& file) : file_(file) {
        zlib_filefunc64_def functions = file_.Functions();
        handle_ = unzOpen2_64("", &functions);
    }
    ~ArchiveReader() { Close(); }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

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
    bool Count(uint32_t& total, uint64_t& bytes);

    // The first entry, or the one after the entry read last: its information with
    // its local header checked against the central record (the library checks
    // signature, method, CRC-32, sizes and name length; the name's bytes are checked
    // here) and its local extra field read. The entry is left open for its data.
    bool OpenNext(bool first, EntryInfo& out);

    // Where the central record of the entry read last by OpenNext lies (the library
    // tells 0 once the entry was set by MoveTo or OpenAt instead), and that entry
    // opened again from there (by another ArchiveReader over the same file, or by the walk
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
    bool DescriptorAgrees(const EntryInfo& e);

    ArchiveFile& file_;
    unzFile handle_ = nullptr;
    bool open_ = false;
    OffsetSet dataStarts_;
};

// A failure found where a read of the archive file failed is that read's: the bytes
// never came, which says nothing of the archive.
void TellFailedRead(const ArchiveFile& file, ExtractFailure& failure);

enum class Step { Failed, Folder, File };

// Reads entry `i` (the next after the one read last) and finds its output path: a
// folder entry's, its record checked, or a file entry's; or a failure, with
// `failure` naming the entry as far as its record was read.
Step ReadEntry(ArchiveReader& archive, uint32_t i, const char* targetFolder, EntryInfo& entry,
               std::string& outPath, ExtractFailure& failure);
