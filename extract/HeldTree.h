// The folders an extraction writes into: the target and every level below it that
// it makes or opens, held until the extraction ends (HeldTree), each output file's
// held folder, and the watch over the levels made ahead of the retired entries
// (FolderWatch).
#pragma once

#include "base/Folder.h"
#include "extract/ExtractFailure.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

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
    bool HoldTarget(const char* targetFolder, ExtractFailure& failure);

    // Read by the workers while the walk holds more folders: a copy of its own.
    const std::wstring& TargetFinalPath() const { return targetFinal_; }

    // Makes or opens every level of the folder `path` below the target (scanned
    // character by character, so that a trail byte of a double-byte character is
    // never taken for a separator); each must lie directly in the one above. A new
    // level takes the target's access list. `watch` is told of each level made.
    bool HoldFolder(const std::string& path, ExtractFailure& failure, FolderWatch* watch);

    // The held folder that the output file `path` lies directly in (the target, or a
    // level made or opened for a folder entry); null when none is held.
    HANDLE FolderOf(const std::string& path) const;

    // Lets a level go that is to be removed again (`level` as told to the watch).
    void Forget(const std::string& level);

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
