#include "update/Swap.h"

#include "base/Path.h"
#include "update/Checks.h"
#include "update/Names.h"
#include "update/Seam.h"

namespace {

// A virus scanner or an indexer may hold a folder for a moment after the last file
// was written; a rename refused meanwhile is tried again for about two seconds.
constexpr int kRenameTries = 20;
constexpr DWORD kRenamePauseMs = 100;

}  // namespace

bool PausedForRetry(DWORD error, int& tries, const Heartbeat& beat) {
    if (!IsRefusal(error)) return false;
    for (DWORD waited = 0; waited < kRenamePauseMs; waited += 25) {
        if (beat) beat();
        Sleep(25);
    }
    return ++tries < kRenameTries;
}

DWORD RenameWithRetries(HANDLE entry, const HeldFolder& into, const std::wstring& name,
                        const Heartbeat& beat) {
    return WithRetries(beat, [&] { return RenameIn(entry, into, name); });
}

bool IsRefusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

DWORD SetAsideWaiting(HANDLE earlier, const HeldFolder& into, const std::wstring& name, const Heartbeat& beat,
                      const FunctionRef<void()>& waiting) {
    DWORD start = GetTickCount();
    bool told = false;
    for (;;) {
        DWORD error = SeamRefusal(L"swap");
        if (!error) error = RenameIn(earlier, into, name);
        if (!IsRefusal(error) || GetTickCount() - start >= SwapWaitMs()) return error;
        if (!told && waiting) waiting();
        told = true;
        for (DWORD waited = 0; waited < kRenamePauseMs; waited += 25) {
            if (beat) beat();
            Sleep(25);
        }
    }
}

DWORD SetAsideRecorded(const HeldFolder& folder, const HeldFolder& parent, const std::wstring& name,
                       FolderRecord record, const FunctionRef<DWORD(const std::wstring&)>& rename,
                       std::wstring& aside) {
    aside.clear();
    record.role = FolderRole::SetAside;
    record.token = NewRecordToken();
    // The marker goes in through the folder held, as what it is.
    RemoveEntryIn(folder.Handle(), kMarkerName, false);
    DWORD error = WriteMarker(folder, FolderRole::SetAside, name, record.token);
    std::wstring stem = SiblingStem(name);
    for (int i = 0; !error && aside.empty() && i < kSiblingNames; ++i) {
        std::wstring sibling = SiblingName(stem, L"old", i);
        std::wstring recorded = JoinPath(parent.FinalPath(), sibling);
        // A name recorded already is another folder's: its record is never taken over.
        if (IsRecorded(recorded)) continue;
        error = WriteRecord(recorded, record);
        if (!error) error = rename(sibling);
        if (error)
            DropRecord(recorded);
        else
            aside = recorded;
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = ERROR_SUCCESS;
    }
    if (aside.empty()) RemoveEntryIn(folder.Handle(), kMarkerName, false);
    return error;
}

UpdateFailure TrySettingAside(const HeldFolder& parent, const std::wstring& name, const std::wstring& shown,
                              HeldFolder& earlier, FolderRecord record) {
    EntryIdentity held, now;
    if (!IdentityOf(earlier.Handle(), held)) return SystemFailure(shown, GetLastError());
    earlier.Release();
    HeldFolder renaming;
    DWORD error = OpenFolderIn(parent, name, renaming, DELETE | FILE_WRITE_ATTRIBUTES);
    if (!error && !IdentityOf(renaming.Handle(), now)) error = GetLastError();
    if (!error && !SameEntry(now, held)) error = kRedirectedError;
    // Recorded as set aside for the moment it lies aside, as at the swap: should the
    // process end or the way back be refused, the next start puts it back.
    record.volume = now.volume;
    record.id = now.id;
    std::wstring aside;
    if (!error)
        error = SetAsideRecorded(
            renaming, parent, name, record,
            [&](const std::wstring& sibling) {
                DWORD refused = SeamRefusal(L"trial");
                return refused ? refused : RenameIn(renaming.Handle(), parent, sibling);
            },
            aside);
    if (!error && !aside.empty()) {
        DWORD back = SeamRefusal(L"trial-back");
        if (!back) back = RenameWithRetries(renaming.Handle(), parent, name, {});
        if (back) {
            UpdateFailure failure = SystemFailure(shown, back);
            failure.earlierLost = true;
            failure.path = JoinPath(ParentOf(shown), NameOf(aside));
            return failure;
        }
        DropRecord(aside);
        RemoveEntryIn(renaming.Handle(), kMarkerName, false);
    }
    renaming.Release();
    if (IsRefusal(error)) return FolderInUse(shown);
    if (!error) error = OpenFolderIn(parent, name, earlier);
    if (!error && !IdentityOf(earlier.Handle(), now)) error = GetLastError();
    if (!error && !SameEntry(now, held)) error = kRedirectedError;
    return error ? SystemFailure(shown, error) : UpdateFailure();
}
