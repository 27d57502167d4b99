// What the extraction writes for one entry: a file, from the entry's data, with its
// times and attributes (ExtractFile, also for a worker ahead of the retired entries:
// Ahead), or a folder entry's folder (MakeFolderEntry).
#pragma once

#include "base/Heartbeat.h"
#include "extract/ArchiveReader.h"
#include "extract/ExtractFailure.h"
#include "extract/HeldTree.h"

#include <windows.h>

#include <string>

// A file written ahead of the entries retired so far (by a worker, or by the walk
// instead of sleeping): a new file may be made at once (and is taken back if the walk
// ends before its entry), but anything that stands at its path is replaced only in
// its turn, once every entry before it is retired, as one thread would have come to
// it.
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
bool ExtractFile(ArchiveReader& archive, const EntryInfo& entry, const std::string& outPath,
                 const std::wstring& path, const std::wstring& targetFinal, HANDLE folder,
                 HeartbeatPacer* pacer, ExtractFailure& failure, Ahead* ahead = nullptr);

// A folder entry: its folder made unless something stands at its path.
bool MakeFolderEntry(ArchiveReader& archive, const std::string& outPath, HeldTree& tree,
                     ExtractFailure& failure, FolderWatch* watch = nullptr);
