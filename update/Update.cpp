#include "update/Update.h"

#include "base/AccessList.h"
#include "base/PhaseClock.h"
#include "base/Path.h"
#include "update/CarryOver.h"
#include "update/Checks.h"
#include "update/Swap.h"

namespace {

// Holds every folder above `path`, from the drive down, making the missing ones with
// the installer's protected access list; the failing level, as the user would name
// it, in the failure.
UpdateFailure HoldFoldersAbove(const std::wstring& path, std::vector<HeldFolder>& levels) {
    std::wstring failed;
    if (DWORD error = HoldFolderPath(ParentOf(path), levels, &failed)) return SystemFailure(failed, error);
    return {};
}

// The one place where the installer makes a folder of its own: made new with the
// protected access list in the held folder above it (an entry already at the name
// fails with ERROR_ALREADY_EXISTS), opened as itself and held, so that nobody else
// can rename or delete it; it is renamed in through the same handle.
DWORD CreateInstallFolder(const std::wstring& path, const HeldFolder& parent, HeldFolder& held) {
    return CreateProtectedFolder(path, parent, held, DELETE | FILE_WRITE_ATTRIBUTES);
}

bool HasInvalidCharacters(const std::wstring& path) {
    size_t start = path.compare(0, 2, L"\\\\") == 0 ? 2 : (path.size() > 1 && path[1] == L':' ? 2 : 0);
    for (size_t i = start; i < path.size(); ++i) {
        wchar_t c = path[i];
        if (c < 0x20 || wcschr(L"<>:\"|?*", c)) return true;
    }
    return false;
}

// `full` with each part of it that exists in its long form (a short name such as
// PROGRA~1 expanded), the rest as it stands: the final paths that the folders'
// checks compare with hold long names only.
std::wstring LongNamesOf(const std::wstring& full) {
    std::wstring existing = full, rest;
    while (!existing.empty()) {
        DWORD length = GetLongPathNameW(existing.c_str(), nullptr, 0);
        if (length > 0) {
            std::wstring expanded(length, L'\0');
            length = GetLongPathNameW(existing.c_str(), expanded.data(), length);
            if (length > 0 && length < expanded.size()) {
                expanded.resize(length);
                // A drive root keeps its backslash, which the rest begins with too.
                if (!rest.empty() && expanded.back() == L'\\') expanded.pop_back();
                return expanded + rest;
            }
        }
        std::wstring parent = ParentOf(existing);
        if (parent.empty() || parent == existing) break;
        rest = existing.substr(parent.back() == L'\\' ? parent.size() - 1 : parent.size()) + rest;
        existing = std::move(parent);
    }
    return full;
}

}  // namespace

std::wstring ResolveTarget(const std::wstring& target) {
    std::wstring full;  // (every return gives it, so that it is made in place)
    if (target.empty()) return full;
    full.resize(MAX_PATH);
    DWORD length = GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length + 1);
        length = GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) {
        full = target;
        return full;
    }
    full.resize(length);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return LongNamesOf(full);
}

std::wstring TrailingSpaceOrDotPart(const std::wstring& path) {
    std::wstring part;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != L'\\' && path[at] != L'/') {
            part += path[at];
            continue;
        }
        // "." and ".." name folders; "C:" and a share's server do not end so.
        bool dots = part == L"." || part == L"..";
        if (!dots && !part.empty() && (part.back() == L' ' || part.back() == L'.')) return path.substr(0, at);
        part.clear();
    }
    return {};
}

UpdateFailure InstallBeside::Begin(const std::wstring& target, std::vector<VersionEntry> newEntries,
                                   const Heartbeat& beat) {
    // Nothing of an earlier call stays: the folders above it are let go, then the new
    // folder.
    above_.clear();
    earlier_.Release();
    liveMarker_.reset();
    newFolder_.Release();
    extractFolder_.clear();
    kept_.clear();
    newRecord_.clear();
    earlierList_ = {};
    hasEarlier_ = beside_ = listWritten_ = forEveryUser_ = false;
    entries_ = std::move(newEntries);
    const std::vector<VersionEntry>& entries = entries_;
    // The system drops a part's trailing spaces and dots from a Win32 path and keeps
    // them in the NT names the folders are made with: a folder "a " would be made
    // that Explorer cannot open.
    if (std::wstring part = TrailingSpaceOrDotPart(target); !part.empty()) {
        UpdateFailure failure(UpdateFailure::Kind::TrailingSpaceOrDot);
        failure.path = std::move(part);
        return failure;
    }
    target_ = ResolveTarget(target);
    if (target_.empty() || HasInvalidCharacters(target_))
        return SystemFailure(target_.empty() ? target : target_, ERROR_INVALID_NAME);
    beside_ = !IsDriveRoot(target_);
    std::wstring parent = ParentOf(target_), name = NameOf(target_), stem = SiblingStem(name);
    // The target is held before anything else: the folders above it as they are (none
    // is made yet), then the target itself, opened as what it is in the held parent.
    // What an earlier run left is looked at and the earlier installation checked
    // through those handles only.
    if (beside_) {
        std::wstring failed;
        DWORD error = HoldFolderPath(parent, above_, &failed, false);
        if (error && error != ERROR_PATH_NOT_FOUND) return SystemFailure(failed, error);
        // The levels that exist already, held (the drive's root not counted).
        forEveryUser_ = true;
        for (size_t i = 1; i < above_.size(); ++i)
            forEveryUser_ = forEveryUser_ && OnlyAdministratorsWrite(above_[i].Handle());
        if (error) above_.clear();
        if (!error) {
            if (UpdateFailure failure = RecoverIn(above_.back(), name, target_, earlier_, beat))
                return failure;
            if (!earlier_) {
                HeldFolder probe;
                DWORD opened = OpenFolderIn(above_.back(), name, probe);
                if (opened != ERROR_FILE_NOT_FOUND && opened != ERROR_PATH_NOT_FOUND)
                    return SystemFailure(target_, opened ? opened : ERROR_SHARING_VIOLATION);
            }
        }
    } else {
        DWORD error = OpenFolderLevel(target_, nullptr, earlier_);
        if (error) return SystemFailure(target_, error);
    }
    hasEarlier_ = earlier_ && beside_;

    // Every name tried beside the target is as long as the first.
    std::wstring planned = beside_ ? JoinPath(parent, SiblingName(stem, L"new", 0)) : target_;
    if (UpdateFailure failure = CheckOutputPaths(target_, planned, entries)) return failure;
    if (UpdateFailure failure = CheckRoom(target_, entries)) return failure;
    // The files that would be replaced or moved: in a drive root, which holds more
    // than an installation, the new version's own; beside, every one in the folder.
    std::vector<std::wstring> replaced;
    if (hasEarlier_) {
        FolderRecord record;
        earlierList_ = TrustedList(above_.back(), earlier_,
                                   InstallationRecord(above_.back(), name, record) ? &record : nullptr);
    }
    if (!beside_)
        for (const VersionEntry& e : entries)
            if (!e.folder) replaced.push_back(e.path);
    if (UpdateFailure failure = CheckNothingInUse(earlier_, target_, beside_ ? nullptr : &replaced, beat))
        return failure;
    if (hasEarlier_) {
        FolderRecord aside;
        aside.hasList = earlierList_.present;
        aside.listHash = earlierList_.hash;
        aside.target = JoinPath(above_.back().FinalPath(), name);
        if (UpdateFailure failure = TrySettingAside(above_.back(), name, target_, earlier_, aside))
            return failure;
    }

    if (!beside_) {
        earlier_.Release();
        extractFolder_ = target_;
        return {};
    }
    if (above_.empty())
        if (UpdateFailure failure = HoldFoldersAbove(target_, above_)) return failure;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int i = 0; i < kSiblingNames && error == ERROR_ALREADY_EXISTS; ++i) {
        std::wstring sibling = SiblingName(stem, L"new", i);
        if (SameName(sibling, name) || IsRecorded(JoinPath(above_.back().FinalPath(), sibling))) continue;
        extractFolder_ = JoinPath(parent, sibling);
        error = CreateInstallFolder(extractFolder_, above_.back(), newFolder_);
    }
    // Recorded where only administrators write, with a value only the folder holds:
    // a later run knows it for the installer's, and nothing else for it.
    newToken_ = NewRecordToken();
    EntryIdentity identity;
    if (!error) error = WriteMarker(newFolder_, FolderRole::New, name, newToken_);
    // Held open sharing nothing until the swap: another installer's recovery, in any
    // session, then knows the folder for a live one and leaves it alone.
    if (!error) error = OpenIn(newFolder_.Handle(), kMarkerName, GENERIC_READ, 0, liveMarker_);
    if (!error && !IdentityOf(newFolder_.Handle(), identity)) error = GetLastError();
    if (!error) {
        FolderRecord record;
        record.role = FolderRole::New;
        record.volume = identity.volume;
        record.id = identity.id;
        record.token = newToken_;
        record.target = JoinPath(above_.back().FinalPath(), name);
        newRecord_ = newFolder_.FinalPath();
        error = WriteRecord(newRecord_, record);
    }
    if (error) {
        Abandon();
        return SystemFailure(target_, error);
    }
    return {};
}

UpdateFailure InstallBeside::Complete(const Heartbeat& beat, const FunctionRef<void()>& waiting) {
    if (!beside_) return {};
    PhaseBegin(Phase::List);
    ListHash& listHash = listHash_;
    DWORD listed = listWritten_ ? ERROR_SUCCESS : WriteInstalledList(newFolder_, entries_, listHash);
    PhaseEnd(Phase::List);
    PhaseScope swap(Phase::Swap);
    if (DWORD error = listed) {
        Abandon();
        return SystemFailure(JoinPath(target_, kInstalledListName), error);
    }
    listWritten_ = true;
    const HeldFolder& parent = above_.back();
    std::wstring name = NameOf(target_);
    std::wstring targetFinal = JoinPath(parent.FinalPath(), name);
    EntryIdentity earlierIdentity, newIdentity;
    std::wstring aside;  // the final path of the earlier folder set aside
    if (hasEarlier_) {
        // Held since the start without the right to rename it, which a program's
        // current folder in it would refuse: opened again with it, and it must be
        // the folder held (a folder swapped in meanwhile has another file ID).
        EntryIdentity held;
        DWORD error = IdentityOf(earlier_.Handle(), held) ? ERROR_SUCCESS : GetLastError();
        earlier_.Release();
        if (!error)
            error = WithRetries(
                beat, [&] { return OpenFolderIn(parent, name, earlier_, DELETE | FILE_WRITE_ATTRIBUTES); });
        if (!error && !IdentityOf(earlier_.Handle(), earlierIdentity)) error = GetLastError();
        if (!error && !SameEntry(earlierIdentity, held)) error = kRedirectedError;
        FolderRecord record;
        record.volume = earlierIdentity.volume;
        record.id = earlierIdentity.id;
        record.hasList = earlierList_.present;
        record.listHash = earlierList_.hash;
        record.target = targetFinal;
        if (!error)
            error = SetAsideRecorded(
                earlier_, parent, name, record,
                [&](const std::wstring& sibling) {
                    return SetAsideWaiting(earlier_.Handle(), parent, sibling, beat, waiting);
                },
                aside);
        if (!error && aside.empty()) error = ERROR_ALREADY_EXISTS;
        if (error) {
            if (IsRefusal(error) && earlier_) {
                // Still in use after the wait: the user is asked; the new folder stays
                // whole for another try, and the earlier one is as it was, held again
                // without the right to rename it (which others' openings would have to
                // share meanwhile).
                UpdateFailure failure = CheckNothingInUse(earlier_, target_, nullptr, beat);
                if (!failure) failure = FolderInUse(target_);
                failure.canRetry = true;
                earlier_.Release();
                if (DWORD reopened = OpenFolderIn(parent, name, earlier_)) {
                    Abandon();
                    return SystemFailure(target_, reopened);
                }
                return failure;
            }
            Abandon();
            return SystemFailure(target_, error);
        }
    }
    // The installation the new folder becomes, recorded with its list before it is
    // renamed in.
    DWORD error = IdentityOf(newFolder_.Handle(), newIdentity) ? ERROR_SUCCESS : GetLastError();
    FolderRecord installation;
    installation.role = FolderRole::Installation;
    installation.volume = newIdentity.volume;
    installation.id = newIdentity.id;
    installation.hasList = true;
    installation.listHash = listHash;
    installation.target = targetFinal;
    if (!error) error = WriteRecord(targetFinal, installation);
    if (!error) error = RenameWithRetries(newFolder_.Handle(), parent, name, beat);
    if (error) {
        UpdateFailure failure = SystemFailure(target_, error);
        DropRecord(targetFinal);
        if (!aside.empty()) {
            // The first rename is undone: the earlier installation is back where it was.
            if (RenameWithRetries(earlier_.Handle(), parent, name, beat) == ERROR_SUCCESS) {
                DropRecord(aside);
                RemoveEntryIn(earlier_.Handle(), kMarkerName, false);
                FolderRecord back;
                back.role = FolderRole::Installation;
                back.volume = earlierIdentity.volume;
                back.id = earlierIdentity.id;
                back.hasList = earlierList_.present;
                back.listHash = earlierList_.hash;
                back.target = targetFinal;
                WriteRecord(targetFinal, back);
            } else {
                failure.earlierLost = true;
                failure.path = JoinPath(ParentOf(target_), NameOf(aside));
            }
        }
        earlier_.Release();
        Abandon();
        return failure;
    }
    DropRecord(newRecord_);
    newRecord_.clear();
    // Both renamed within the parent, held until now: each handle told where it lies.
    newFolder_.Renamed();
    liveMarker_.reset();
    RemoveEntryIn(newFolder_.Handle(), kMarkerName, false);
    if (!aside.empty()) {
        earlier_.Renamed();
        VersionNames fresh = NamesOf(entries_);
        FinishEarlier(std::move(earlier_), aside, newFolder_, earlierList_, &fresh, beat, &kept_);
    }
    // Told as the user would name it.
    if (!kept_.empty()) kept_ = JoinPath(ParentOf(target_), NameOf(kept_));
    earlier_.Release();
    newFolder_.Release();
    above_.clear();
    return {};
}

void InstallBeside::Abandon() {
    liveMarker_.reset();
    earlier_.Release();
    if (!beside_ || extractFolder_.empty() || !newFolder_) {
        above_.clear();
        return;
    }
    RemoveInBackground(std::move(newFolder_), KeptToTheEnd(), newRecord_);
    newRecord_.clear();
    above_.clear();
    extractFolder_.clear();
}
