// An installation that never leaves a broken browser. Before anything is written the
// update is checked (every output path fits, the drive has room, no file of the
// earlier installation is in use); the new version is then extracted beside the
// installed one, into a folder of the installer's own that carries its marker, and
// swapped in whole by two renames once its last entry is there. The user's files
// in the earlier folder are carried over; the earlier folder is removed on a thread
// of its own. Whatever fails, or wherever the process ends, before the swap, the
// earlier installation stays as it was, byte for byte; what an earlier run left
// (marked folders beside the target) is undone or finished before anything else.
#pragma once

#include "base/Folder.h"
#include "base/Handle.h"
#include "base/Heartbeat.h"
#include "update/Record.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One entry of the new version: its path below the installation folder (components
// joined by "\"), whether it is a folder, and its size.
struct VersionEntry {
    std::wstring path;
    bool folder = false;
    uint64_t size = 0;
};

// Why an installation did not go ahead, or did not finish. Unless `earlierLost`
// says otherwise, the earlier installation (if there is one) is as it was.
struct UpdateFailure {
    enum class Kind {
        None,
        System,              // `path` could not be made, renamed or read: the system's `error`
        PathTooLong,         // `path`, the longest output path, is longer than the system allows
        NoRoom,              // the drive of `path` has `available` bytes, the new version needs `needed`
        InUse,               // `files` are held open, by `programs` where the system names them
        TrailingSpaceOrDot,  // the target's part that ends `path` ends in a space or a dot
    };
    // Provided, not defaulted: a failure made as "{}" is then not zero-filled first.
    UpdateFailure() {}
    explicit UpdateFailure(Kind k) : kind(k) {}
    Kind kind = Kind::None;
    std::wstring path;
    DWORD error = 0;
    uint64_t needed = 0, available = 0;
    std::vector<std::wstring> files, programs;
    // The swap failed half-way and the earlier folder could not be put back: it lies
    // at `path`.
    bool earlierLost = false;
    // The earlier folder stayed in use through the swap's wait: the new version is
    // still whole beside it, and Complete may try the swap again (Abandon gives up).
    bool canRetry = false;
    explicit operator bool() const { return kind != Kind::None; }
};

// The installer's list of what an installation installed, inside it.
inline constexpr wchar_t kInstalledListName[] = L"installed.lst";
// The most a list may hold; a longer one is not the installer's and counts as absent.
inline constexpr size_t kListLineLimit = 200000;
inline constexpr uint64_t kListByteLimit = 16ull << 20;
// What an installation needs beyond its files' own size.
inline constexpr uint64_t kRoomMargin = 16ull << 20;
// Longest output path, in bytes of the installer's code page (the extraction's limit).
inline constexpr size_t kMaxOutputPath = 259;

// The folder the user chose, as a full path without a trailing backslash (a drive
// root keeps its own), its existing parts in their long names (no 8.3 short name
// left); relative to the current directory.
std::wstring ResolveTarget(const std::wstring& target);
// The path up to the first part of `path` that ends in a space or a dot ("C:\a \b"
// gives "C:\a "); empty when none does ("." and ".." are no such parts).
std::wstring TrailingSpaceOrDotPart(const std::wstring& path);

// Undoes or finishes what an earlier run left beside `target` (a full path): a new
// folder that was never swapped in is removed; an earlier folder renamed aside is
// renamed back when the target is missing, and otherwise the user's files in it are
// carried over and it is removed. Only folders that match the installer's record
// (Record.h) are touched: a folder of the user's is never renamed, removed, carried
// from or listed, whatever it holds.
UpdateFailure RecoverLeftovers(const std::wstring& target);

// The checks, before anything is written, of an installation of `entries` into
// `target` (a full path) through the folder `extractFolder`.
UpdateFailure CheckOutputPaths(const std::wstring& target, const std::wstring& extractFolder,
                               const std::vector<VersionEntry>& entries);
UpdateFailure CheckRoom(const std::wstring& target, const std::vector<VersionEntry>& entries);

// An installation's list, read as data from whoever could write it: entries one a
// line (UTF-8, a folder's with a trailing "\\"), each a path below the folder. An
// entry with "..", ".", ":", a leading or doubled separator, an empty part, a
// character no name may hold or more bytes than a path may have, invalid UTF-8, or
// more than kListLineLimit lines or kListByteLimit bytes, makes the whole list count
// as absent. Fed in pieces, in one pass.
class InstalledListParser {
   public:
    // False once the list counts as absent.
    bool Add(const char* bytes, size_t size);
    // After the last piece; false when the list counts as absent.
    bool Finish();
    std::vector<std::wstring>& Paths() { return paths_; }

   private:
    bool Line(const char* begin, const char* end);
    std::string partial_;
    std::vector<std::wstring> paths_;
    size_t lines_ = 0;
    uint64_t bytes_ = 0;
    bool refused_ = false;
};

// What an installation's list names: the paths below its folder, as written.
struct InstalledList {
    bool present = false;  // false: the folder has no list, or none that counts
    std::vector<std::wstring> paths;
    ListHash hash{};
};
// The list in the held `folder`, opened relative to it as itself (a file of one link).
InstalledList ReadInstalledList(const HeldFolder& folder);

// A file of a kind the system's loader runs (.exe, .dll, .ocx, .sys, ...).
bool IsProgramFile(const std::wstring& name);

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
