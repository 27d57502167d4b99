// Folders walked, moved and removed entry by entry, each entry opened as itself: the
// installer runs with administrator rights in folders where a user may have planted
// a link or junction, and a walk that followed one would move or delete what it
// points to. A link is an entry of its own: it is moved or removed, never entered.
#pragma once

#include "base/Folder.h"
#include "base/Handle.h"
#include "base/Heartbeat.h"

#include <windows.h>

#include <string>
#include <vector>

// `path` (a full path) in the form the system takes past MAX_PATH.
std::wstring LongPath(const std::wstring& path);
// A name or relative path as a key that compares as the file system does.
std::wstring NameKey(const std::wstring& name);

// A folder that is no link or junction: one a walk may enter.
inline bool IsPlainFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// An entry opened as itself.
struct HeldEntry {
    UniqueFile handle;
    DWORD attributes = 0;
    bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    bool IsFolder() const { return IsPlainFolder(attributes); }
};

// Opens the entry at `path` (a link or junction as itself) with `access`, sharing
// everything, and checks that the system opened what lies at that name: its final
// path must be `expectedFinal` (where the folder above it was found, then its name).
// ERROR_SUCCESS; kRedirectedError when something else was opened (Wine
// follows a Unix link whatever it is asked, and reports only the final path); the
// system's error otherwise.
DWORD OpenEntry(const std::wstring& path, const std::wstring& expectedFinal, DWORD access, HeldEntry& out);
// The final path of the folder at `path` (for the top of a walk); empty when none.
std::wstring FinalPathOfFolder(const std::wstring& path);

// Renames an entry opened with DELETE access to the full path `to`, which must not
// exist. ERROR_SUCCESS or the system's error.
DWORD RenameHeld(HANDLE entry, const std::wstring& to);

// The entries of a folder (without "." and ".."), with their attributes as listed.
struct FolderEntry {
    std::wstring name;
    DWORD attributes = 0;
};
bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>& out);
// Each of `folders` listed as ListFolder lists it, on threads of their own when
// there are more than a few (the caller's `pacer` checked while it waits); in the
// same order.
struct FolderListing {
    std::vector<FolderEntry> entries;
    bool whole = false;
};
std::vector<FolderListing> ListFolders(const std::vector<std::wstring>& folders,
                                       HeartbeatPacer* pacer = nullptr);

// Removes the folder at `folder` and everything below it, the entries `last` of the
// folder itself (its list and its marker) last of all, in that order. What cannot be
// removed (a file held open, a link that cannot be told from what it points to) is
// left, with the folder and those entries, and added to `left`; what the system can
// remove at its next start is handed to it. True when the folder is gone.
using LastNames = std::vector<std::wstring>;
bool RemoveFolderTree(const std::wstring& folder, const LastNames& last, std::vector<std::wstring>& left);

// Removes a folder as above on a thread of its own; what is left is left for the
// next start.
void RemoveInBackground(const std::wstring& folder, LastNames last);
// True while a removal of `folder` started here still runs.
bool BeingRemoved(const std::wstring& folder);
// Waits until every removal started so far has ended.
void WaitForBackgroundRemovals();
