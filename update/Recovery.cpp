#include "update/Recovery.h"

#include "base/Path.h"
#include "update/CarryOver.h"
#include "update/InstalledList.h"
#include "update/Names.h"
#include "update/Record.h"
#include "update/Removal.h"

#include <vector>

namespace {

// True while the folder `sibling` in the held `parent` is a running installer's new
// folder: its marker, held by that installer sharing nothing, refuses any opening.
bool IsLive(const HeldFolder& parent, const std::wstring& sibling) {
    UniqueFile marker(
        CreateFileW(LongPath(JoinPath(JoinPath(parent.FinalPath(), sibling), kMarkerName)).c_str(),
                    FILE_READ_ATTRIBUTES | SYNCHRONIZE | GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !marker && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

UpdateFailure RecoverIn(const HeldFolder& parent, const std::wstring& name, const std::wstring& target,
                        HeldFolder& earlier, const Heartbeat& beat) {
    std::wstring targetFinal = JoinPath(parent.FinalPath(), name), stem = SiblingStem(name);
    struct Found {
        std::wstring path;
        FolderRecord record;
        HeldFolder folder;
    };
    std::vector<Found> news, olds;
    for (NamedRecord& named : RecordsIn(parent.FinalPath())) {
        std::wstring sibling = NameOf(named.finalPath);
        if (named.record.role == FolderRole::Installation || !SameName(named.record.target, targetFinal) ||
            !IsSiblingName(sibling, stem) || BeingRemoved(named.finalPath))
            continue;
        // Another installer's, in this session or another, that still runs: it holds
        // its marker open sharing nothing, so no one opens it. Left alone, with its
        // record. (The marker is opened only to be looked at; a link at its name
        // that led elsewhere could only make a folder look live, and leave it.)
        if (IsLive(parent, sibling)) continue;
        Found found{named.finalPath, {}, {}};
        if (!OpenRecordedFolder(parent, sibling, found.record, found.folder,
                                DELETE | FILE_WRITE_ATTRIBUTES)) {
            // The folder recorded is gone (whatever stands at its name now is not it).
            DropRecord(named.finalPath);
            continue;
        }
        (found.record.role == FolderRole::New ? news : olds).push_back(std::move(found));
    }
    DWORD error = OpenFolderIn(parent, name, earlier);
    size_t restored = 0;  // how many of them are back as the installation
    if (error == ERROR_FILE_NOT_FOUND && !olds.empty()) {
        // Ended between the two renames: the earlier installation comes back, renamed
        // through its handle within the held parent, and its record with it.
        Found& back = olds.front();
        if (DWORD renamed = RenameIn(back.folder.Handle(), parent, name))
            return SystemFailure(target, renamed);
        FolderRecord installation = back.record;
        installation.role = FolderRole::Installation;
        WriteRecord(targetFinal, installation);
        DropRecord(back.path);
        RemoveEntryIn(back.folder.Handle(), kMarkerName, false);
        back.folder.Release();
        restored = 1;
        error = OpenFolderIn(parent, name, earlier);
    }
    // Ended after the swap: the user's files come over and the rest goes.
    for (size_t i = restored; i < olds.size() && !error; ++i) {
        // The set-aside folder's list counts as its record says.
        InstalledList list = TrustedList(parent, olds[i].folder, &olds[i].record);
        FinishEarlier(std::move(olds[i].folder), olds[i].path, earlier, list, nullptr, beat);
    }
    for (Found& unfinished : news)
        RemoveInBackground(std::move(unfinished.folder), KeptToTheEnd(), unfinished.path);
    return {};
}

UpdateFailure RecoverLeftovers(const std::wstring& target) {
    if (IsDriveRoot(target) || ParentOf(target).empty()) return {};
    std::vector<HeldFolder> levels;
    if (HoldFolderPath(ParentOf(target), levels, nullptr, false)) return {};
    HeldFolder earlier;
    return RecoverIn(levels.back(), NameOf(target), target, earlier);
}
