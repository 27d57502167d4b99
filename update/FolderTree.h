// Folders walked, moved and removed entry by entry, each entry opened as itself
// relative to the held folder it lies in: the installer runs with administrator
// rights in folders where a user may have planted a link or junction, or may swap a
// folder for one while the installer works, and a walk that followed one would move
// or delete what it points to. A link is an entry of its own: removed as itself or
// left, never entered.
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

// An entry of the held folder `folder` opened as itself with `access` (sharing
// everything), when it is what lies at its name: its final path the folder's with
// that name (Wine follows a Unix link whatever it is asked, and shows it only there).
// ERROR_SUCCESS, kRedirectedError, or the system's error.
DWORD OpenEntryIn(const HeldFolder& folder, const std::wstring& name, DWORD access, UniqueFile& out,
                  EntryIdentity& identity);

// Calls `work` with every index below `count`, on up to four threads of their own
// when there are more than `perThread` items for each (else on the calling thread);
// the caller waits, its `pacer` checked every 25 ms. Under Wine most of an
// opening's or a listing's time is the caller's own (each name looked up), so a few
// threads take a fraction of the time.
void ForEachOnThreads(size_t count, size_t perThread, const FunctionRef<void(size_t)>& work,
                      HeartbeatPacer* pacer = nullptr);

// Each of the held `folders` listed as ListHeld lists it, on threads of their own
// when there are more than a few (the caller's `pacer` checked while it waits); in
// the same order.
struct FolderListing {
    std::vector<FolderEntry> entries;
    bool whole = false;
};
std::vector<FolderListing> ListHeldFolders(const std::vector<HANDLE>& folders,
                                           HeartbeatPacer* pacer = nullptr);

// Removes everything in the held `folder` (held with DELETE access) and then the
// folder itself, the entries `last` of the folder itself (its list and its marker)
// last of all, in that order; each folder below is held without delete sharing
// while its entries go. Entries whose keys (paths below the folder) are in `keep`
// (sorted) stay, and so do the folders they lie in. What cannot be removed (a file
// held open, a link Wine follows) is left, with the folder and those entries, and
// added to `left` (as `shown`, the folder's path, joined with the path below it);
// nothing is handed to the system to remove at its next start, where a user could
// have changed what the path leads to by then. A file of more than one link is never
// made writable. True when the folder is gone.
using LastNames = std::vector<std::wstring>;
bool RemoveHeldTree(HeldFolder& folder, const std::wstring& shown, const LastNames& last,
                    std::vector<std::wstring>& left, const std::vector<std::wstring>* keep = nullptr);
// The same for the folder at the full path `folder`, opened as itself in the folder
// above it.
bool RemoveFolderTree(const std::wstring& folder, const LastNames& last, std::vector<std::wstring>& left);

// Removes a held folder as above on a thread of its own; what is left is left for
// the next start. Once the folder is gone, its record `record` goes too.
void RemoveInBackground(HeldFolder folder, LastNames last, std::wstring record,
                        std::vector<std::wstring> keep = {});
// True while a removal of the folder of the final path `finalPath` started here runs.
bool BeingRemoved(const std::wstring& finalPath);
// Waits until every removal started so far has ended.
void WaitForBackgroundRemovals();
