// The walk with file entries written by worker threads besides the caller's: the
// caller's thread reads and checks every entry in archive order, makes the folders
// and raises every event in that order, while workers (and the walk, instead of
// sleeping) write the files; results, events and the disk are those of one thread.
#pragma once

#include "base/FunctionRef.h"
#include "base/Heartbeat.h"
#include "extract/ArchiveFile.h"
#include "extract/ArchiveReader.h"
#include "extract/ExtractFailure.h"
#include "extract/HeldTree.h"

#include <cstdint>

constexpr unsigned kMaxWorkers = 8;

// How many workers an extraction of `total` entries of `bytes` uncompressed starts:
// `asked`, or by the archive's shape when it is 0 (at most kMaxWorkers).
unsigned WorkerCount(unsigned asked, uint32_t total, uint64_t bytes);

constexpr int kWalkStopped = 2;  // `retired` returned false
constexpr int kNoWorkers = -1;   // no worker could start: the caller walks on its own

// Walks the `total` entries of `archive` (over `file`, which each worker opens again)
// into the held tree with up to `workers` workers: 1 at the end, 0 after a failure
// (`failure` says which), kWalkStopped, or kNoWorkers. `retired` is called for each
// entry in order once it is done. On a failure or a stop, whatever was made for the
// entries after that one is removed again.
int WalkOnWorkers(ArchiveFile& file, unsigned workers, ArchiveReader& archive, uint32_t total,
                  const char* targetFolder, HeldTree& tree, HeartbeatPacer& pacer, ExtractFailure& failure,
                  FunctionRef<bool(uint32_t entry)> retired);
