// The checks before anything is written: every output path fits, the drive has
// room, and no file of the earlier installation is in use (held open, or a running
// program's), found by a walk of the held earlier folder and told with the programs
// that hold them where the system names them.
#pragma once

#include "base/Folder.h"
#include "base/Heartbeat.h"
#include "update/Failure.h"
#include "update/Names.h"

#include <cstdint>
#include <string>
#include <vector>

// What an installation needs beyond its files' own size.
inline constexpr uint64_t kRoomMargin = 16ull << 20;

// The checks of an installation of `entries` into `target` (a full path) through the
// folder `extractFolder`.
UpdateFailure CheckOutputPaths(const std::wstring& target, const std::wstring& extractFolder,
                               const std::vector<VersionEntry>& entries);
UpdateFailure CheckRoom(const std::wstring& target, const std::vector<VersionEntry>& entries);

// Each file in the held `target` (shown as `shown`) among `paths` (below it), or
// without them every file a walk of the held folder finds (the user's too: one held
// would refuse the swap and the carry-over), opened for writing and deleting, which
// a running program's file and one held without sharing both refuse. Every file the
// walk finds is also registered with the Restart Manager, which names the programs
// that hold them, or map them, where it can: one it names refuses the swap as well.
// `beat` is called every few tens of milliseconds during the walk.
UpdateFailure CheckNothingInUse(HeldFolder& target, const std::wstring& shown,
                                const std::vector<std::wstring>* paths, const Heartbeat& beat = {});

// The folder `shown` in use, as the swap's refusal tells it: what holds files in it,
// where the system names them.
UpdateFailure FolderInUse(const std::wstring& shown);
