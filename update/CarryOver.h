// The user's files carried over from an earlier installation into the new one:
// every entry that the new version lacks and that the earlier list does not name
// (without a list: every entry the new version lacks), each moved as itself relative
// to held folders; what cannot be moved stays, with the earlier folder kept for the
// user. Then the earlier folder goes, on a thread of its own.
#pragma once

#include "base/Folder.h"
#include "base/Heartbeat.h"
#include "update/InstalledList.h"
#include "update/Names.h"

#include <string>
#include <vector>

// The new version's paths below its folder, as keys, and those of its folders
// (every folder above an entry included), each sorted.
struct VersionNames {
    std::vector<std::wstring> paths, folders;
};

VersionNames NamesOf(const std::vector<VersionEntry>& entries);

// Carries the user's files over from the held earlier folder set aside (with its
// record `record`) into the held target `into`, then removes it on a thread of its
// own, and its record with it. `list` is its list where it counts; `fresh`: the
// names of the version in the target, when it was installed just now. An earlier
// folder that keeps entries of the user's is left to the user (its record goes),
// with everything else in it removed; its final path then goes to `keptFolder`.
void FinishEarlier(HeldFolder earlier, const std::wstring& record, const HeldFolder& into,
                   const InstalledList& list, const VersionNames* fresh = nullptr, const Heartbeat& beat = {},
                   std::wstring* keptFolder = nullptr);
