#include "extract/OutputFile.h"

#include "base/Folder.h"
#include "base/Handle.h"

#include <algorithm>

namespace {

constexpr size_t kPieceSize = 16384;

DWORD NewFileAttributes(uLong a) {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (a & 0x20) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    if (a & 0x02) attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!(a & 0x00800000) || (a & 0x01)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (a & 0x04) attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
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

}  // namespace

bool ExtractFile(ArchiveReader& archive, const EntryInfo& entry, const std::string& outPath,
                 const std::wstring& path, const std::wstring& targetFinal, HANDLE folder,
                 HeartbeatPacer* pacer, ExtractFailure& failure, Ahead* ahead) {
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

bool MakeFolderEntry(ArchiveReader& archive, const std::string& outPath, HeldTree& tree,
                     ExtractFailure& failure, FolderWatch* watch) {
    if (!tree.HoldFolder(outPath, failure, watch)) return false;
    return archive.CloseEntry();
}
