#include "extract/ArchiveReader.h"

#include "base/Text.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kCentralRecordSize = 46;

uint64_t RecordSize(const unz_file_info64& info) {
    return kCentralRecordSize + info.size_filename + info.size_file_extra + info.size_file_comment;
}

}  // namespace

bool LooksLikeArchive(ArchiveFile& file) {
    unsigned char head[32];
    if (!file.ReadAt(0, head, sizeof head)) return false;
    if (memcmp(head, "PK\x03\x04", 4) != 0) return false;
    return static_cast<int32_t>(Le32(head + 24)) >= 1;
}

bool OffsetSet::Insert(uint64_t offset) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    uint64_t key = offset + 1;
    size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;; i = (i + 1) & mask) {
        if (slots_[i] == key) return false;
        if (slots_[i] == 0) {
            slots_[i] = key;
            ++count_;
            return true;
        }
    }
}
void OffsetSet::Grow() {
    std::vector<uint64_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
    old.swap(slots_);
    count_ = 0;
    for (uint64_t key : old)
        if (key) Insert(key - 1);
}
bool ArchiveReader::Count(uint32_t& total, uint64_t& bytes) {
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
bool ArchiveReader::OpenNext(bool first, EntryInfo& out) {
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
bool ArchiveReader::DescriptorAgrees(const EntryInfo& e) {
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
            Le32(d + from + 4) == e.info.compressed_size && Le32(d + from + 8) == e.info.uncompressed_size)
            return true;
        if (length >= from + 20 && Le32(d + from) == e.info.crc &&
            Le64(d + from + 4) == e.info.compressed_size && Le64(d + from + 12) == e.info.uncompressed_size)
            return true;
    }
    return false;
}

void TellFailedRead(const ArchiveFile& file, ExtractFailure& failure) {
    if (failure.error != 0 || !file.ReadError()) return;
    failure.error = file.ReadError();
    failure.reading = true;
}

Step ReadEntry(ArchiveReader& archive, uint32_t i, const char* targetFolder, EntryInfo& entry,
               std::string& outPath, ExtractFailure& failure) {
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
