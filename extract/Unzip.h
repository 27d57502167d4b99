// Extraction of a ZIP archive file into a folder over minizip and zlib, reporting a
// percentage after every entry and once at the end.
#pragma once

#include "base/Heartbeat.h"
#include "extract/ExtractFailure.h"

#include <windows.h>

enum class ProgressReply { Continue, Stop };

using ProgressSink = FunctionRef<ProgressReply(int percent)>;

// 1: the walk came to its end or was stopped by the sink; 0: a failure after the
// arguments were accepted (entries before it stay on disk); -1: an argument is
// missing (null) or nothing exists at the archive path.
// `beat` is called every few tens of milliseconds throughout, also within a large entry.
// Files are written by up to `workers` threads besides the caller's (0: by the
// archive's shape, up to as many as the processors allow and at most eight; 1:
// the caller's thread alone), while
// the caller's thread walks the archive, makes the folders and raises every event
// in archive order: results, events and what stays on disk are those of one thread.
// Events and `beat` are called on the caller's thread only.
int UnzipArchive(const char* archivePath, const char* targetFolder, const ProgressSink& progress,
                 const Heartbeat& beat = {}, ExtractFailure* failure = nullptr, unsigned workers = 0);
// The same over an archive file that the caller holds open (for reading, from any
// position); the handle stays open. -1 when the handle is no open file.
int UnzipOpenArchive(HANDLE archive, const char* targetFolder, const ProgressSink& progress,
                     const Heartbeat& beat = {}, ExtractFailure* failure = nullptr, unsigned workers = 0);
