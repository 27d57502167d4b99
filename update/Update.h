// An installation that never leaves a broken browser. Before anything is written the
// update is checked (every output path fits, the drive has room, no file of the
// earlier installation is in use); the new version is then extracted beside the
// installed one, into a folder of the installer's own that carries its marker, and
// swapped in whole by two renames once its last entry is there. The user's files
// in the earlier folder are carried over; the earlier folder is removed on a thread
// of its own. Whatever fails, or wherever the process ends, before the swap, the
// earlier installation stays as it was, byte for byte; what an earlier run left
// (marked folders beside the target) is undone or finished before anything else.
// The one header of the update that the flow includes; each job lies in a room of its
// own beside it (Recovery, Checks, Swap, CarryOver, InstalledList, Record, Removal).
#pragma once

#include "base/Folder.h"
#include "base/Handle.h"
#include "base/Heartbeat.h"
#include "update/Failure.h"
#include "update/InstalledList.h"
#include "update/Names.h"
#include "update/Record.h"
#include "update/Recovery.h"
#include "update/Removal.h"

#include <windows.h>

#include <string>
#include <vector>

// The folder the user chose, as a full path without a trailing backslash (a drive
// root keeps its own), its existing parts in their long names (no 8.3 short name
// left); relative to the current directory.
std::wstring ResolveTarget(const std::wstring& target);
// The path up to the first part of `path` that ends in a space or a dot ("C:\a \b"
// gives "C:\a "); empty when none does ("." and ".." are no such parts).
std::wstring TrailingSpaceOrDotPart(const std::wstring& path);

// One installation, from the checks to the swap.
class InstallBeside {
   public:
    // Resolves the target, undoes what an earlier run left, checks, and makes the new
    // folder (with the folders above it): nothing of the earlier installation changes.
    // `beat` is called every few tens of milliseconds while the earlier installation
    // is walked.
    UpdateFailure Begin(const std::wstring& target, std::vector<VersionEntry> entries,
                        const Heartbeat& beat = {});
    // The folder to extract into: the new folder beside the target (the target
    // itself for a drive root, which has nothing to be renamed within).
    const std::wstring& ExtractFolder() const { return extractFolder_; }
    const std::wstring& Target() const { return target_; }
    bool HasEarlier() const { return hasEarlier_; }
    // After Complete: the earlier folder set aside, kept because it still holds
    // entries of the user's that were not carried over (a link, a file of more than
    // one link, a program file out of a folder that others could write); empty when
    // none.
    const std::wstring& KeptFolder() const { return kept_; }
    // Whether every user may be given a shortcut to the installation: every level of
    // the target that existed before (below its drive's root) lets only
    // administrators write, so no user can have put another program at its path; the
    // levels the installer makes, the target among them, are protected. False for a
    // drive root, which users may write.
    bool ForEveryUser() const { return forEveryUser_; }
    // After the last entry: the list of what was installed, the swap, the user's
    // files carried over, the earlier folder's removal started. `beat` is called
    // while a rename is retried; `waiting` once when the swap starts waiting for the
    // earlier folder to be let go (up to 30 s; then a failure with canRetry).
    UpdateFailure Complete(const Heartbeat& beat = {}, const FunctionRef<void()>& waiting = {});
    // The extraction failed: the new folder goes; the earlier installation is as it was.
    void Abandon();

   private:
    std::wstring target_, extractFolder_, kept_;
    std::vector<VersionEntry> entries_;
    InstalledList earlierList_;  // the earlier installation's, read once before the checks
    bool hasEarlier_ = false;
    bool beside_ = false;
    bool listWritten_ = false;  // the new folder's list, written by a Complete before
    ListHash listHash_{};       // and its hash
    bool forEveryUser_ = false;
    std::vector<HeldFolder> above_;  // the folders above the target, held until the swap
    HeldFolder earlier_;             // the earlier installation, held from the start until the swap
    HeldFolder newFolder_;           // held from its creation until the carry-over ends
    UniqueFile liveMarker_;          // its marker, held sharing nothing until the swap
    std::wstring newRecord_;         // the new folder's record
    RecordToken newToken_{};
};
