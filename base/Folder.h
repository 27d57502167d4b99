// Folders and files that no link can redirect. The installer runs with
// administrator rights and writes where ordinary users may have made folders, and
// such a user can make a junction or a symbolic link in any folder of theirs, or
// swap a folder for one while the installer works. Each level of a path is opened as
// what it is (never followed), checked to lie where its name says, and held open so
// that no other process can rename or delete it; each output file is checked to lie
// inside the folder it is written to before a byte is written.
#pragma once

#include "base/FunctionRef.h"
#include "base/Handle.h"
#include "base/Heartbeat.h"
#include "base/Path.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The error a refused level or file is told with: it does not lie where its name
// says (a reparse point, a link, a hard link to a file elsewhere).
constexpr DWORD kRedirectedError = ERROR_CANT_ACCESS_FILE;

// How a held folder is opened: listing it and reading its attributes and access
// list is all it needs; it shares reading and writing (files are made in it) but not
// deletion, so no other process can open it to rename or delete it.
inline constexpr DWORD kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
inline constexpr DWORD kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The path of an open file or folder as the system resolves it ("\\?\C:\Program
// Files\Orvik"); empty when the system cannot say.
std::wstring FinalPathOf(HANDLE handle);

class HeldFolder;

// True when `finalPath` is that of the entry named like the last component of
// `path` directly in `folder`, compared without regard to case.
bool LiesDirectlyIn(const std::wstring& finalPath, const HeldFolder& folder, const std::wstring& path);

// A folder held open: while it is held, no other process can rename or delete it
// (its handle does not share deletion), and its final path stays what it was. A
// level that is a trusted reparse point (below) is held twice: the point itself,
// which nobody may then rename, delete or rewrite, and the folder it leads to, whose
// handle and final path the levels below go by.
class HeldFolder {
   public:
    HANDLE Handle() const { return handle_.get(); }
    const std::wstring& FinalPath() const { return final_; }
    // The serial number of the volume it lies on, read once when the tree it belongs
    // to was first held: an entry found directly in it under its own name lies on it.
    DWORD Volume() const { return volume_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }
    void Release() {
        handle_.reset();
        point_.reset();
        final_.clear();
        volume_ = 0;
    }
    // After a rename through its handle: its final path read again.
    void Renamed() { final_ = FinalPathOf(handle_.get()); }

   private:
    friend DWORD OpenFolderLevel(const std::wstring&, const HeldFolder*, HeldFolder&, DWORD);
    friend DWORD CreateFolderIn(const HeldFolder&, const std::wstring&, PSECURITY_DESCRIPTOR, HeldFolder&,
                                DWORD);
    friend DWORD OpenFolderIn(const HeldFolder&, const std::wstring&, HeldFolder&, DWORD);
    UniqueFile handle_;
    UniqueFile point_;  // the reparse point the level is, when it is one
    std::wstring final_;
    DWORD volume_ = 0;
};

// What a folder level's reparse point is, as far as trusting it goes.
struct ReparseFacts {
    bool reparse = false;  // false: a plain folder, the rest unread
    ULONG tag = 0;
    bool volume = false;                 // a mount point that leads to a volume ("\??\Volume{...}\")
    bool ownedByAdministrators = false;  // owner Administrators, SYSTEM or TrustedInstaller
};
// A reparse point that a level may be: a volume's mount point, or a junction whose
// owner is Administrators, SYSTEM or TrustedInstaller (made by an administrator: a
// data folder mounted in a folder, a Downloads folder moved to another drive). A
// symbolic link, or a junction an ordinary user made, is not.
bool IsTrustedReparsePoint(const ReparseFacts& facts);
// Reads the facts of the entry `entry`, opened as itself with READ_CONTROL (its
// attributes, its reparse data's tag and target, its owner). ERROR_SUCCESS or the
// system's error.
DWORD ReadReparseFacts(HANDLE entry, ReparseFacts& out);
// Where Windows and Wine differ (Wine shows no reparse point, and every owner is
// the user), a test gives the facts of the level at `path` in place of the system.
using ReparseFactsReader = DWORD (*)(HANDLE entry, const std::wstring& path, ReparseFacts& out);
void SetReparseFactsReader(ReparseFactsReader reader);

// Opens the existing folder `path` without following it and holds it, with `access`
// added to what listing it needs (DELETE to rename it later through the handle).
// With `parent`, the folder must lie directly in it under its own name; refused with
// kRedirectedError when it is a reparse point that IsTrustedReparsePoint refuses
// (a symbolic link, a junction of an ordinary user's) or when the system resolves it
// anywhere else. A trusted one is held as HeldFolder says. ERROR_SUCCESS or the
// system's error.
DWORD OpenFolderLevel(const std::wstring& path, const HeldFolder* parent, HeldFolder& out, DWORD access = 0);

// Makes the folder `path` in `parent` with the protected access list (below) and
// holds it as OpenFolderLevel does. ERROR_ALREADY_EXISTS when something stands at
// the name: nothing is then changed.
DWORD CreateProtectedFolder(const std::wstring& path, const HeldFolder& parent, HeldFolder& out,
                            DWORD access = 0);

// Makes the folder `name` (one component) directly in the held `parent`, relative to
// its handle, with `descriptor` (null: the access list it inherits), and holds it as
// OpenFolderLevel does. Whatever is renamed or linked meanwhile, the folder is made
// in `parent`, so its final path is the parent's with its name. ERROR_ALREADY_EXISTS
// when anything stands at the name (a link too, which is not followed).
DWORD CreateFolderIn(const HeldFolder& parent, const std::wstring& name, PSECURITY_DESCRIPTOR descriptor,
                     HeldFolder& out, DWORD access = 0);

// Makes the file `name` (one component) directly in the held folder `folder`,
// relative to its handle, opened with `access` and no sharing. Whatever is renamed
// or linked meanwhile, the file is made in that folder, and a new file has one link:
// it lies where its name says. ERROR_FILE_EXISTS when anything stands at the name (a
// link, even one that leads nowhere, is neither followed nor opened).
DWORD CreateFileIn(HANDLE folder, const std::wstring& name, DWORD access, DWORD attributes, UniqueFile& out);

// Opens the existing folder `name` (one component) directly in the held `parent`,
// relative to its handle, and holds it as OpenFolderLevel does: refused with
// kRedirectedError when it is a reparse point or the system resolves it anywhere but
// in `parent` under that name; ERROR_DIRECTORY when it is a file.
DWORD OpenFolderIn(const HeldFolder& parent, const std::wstring& name, HeldFolder& out, DWORD access = 0);

// Opens the entry `name` (one component) directly in the held folder `folder`,
// relative to its handle, as what it is (a link or junction itself, never what it
// points to), with `access` and `sharing`. ERROR_SUCCESS or the system's error.
DWORD OpenIn(HANDLE folder, const std::wstring& name, DWORD access, DWORD sharing, UniqueFile& out);

// Renames the entry opened with DELETE access to `name` (one component) directly in
// the held folder `into`, relative to its handle, whatever has been renamed or linked
// above it; an entry already at the name is not replaced. ERROR_SUCCESS or the
// system's error.
DWORD RenameIn(HANDLE entry, const HeldFolder& into, const std::wstring& name);

// What an open entry is: its volume's serial number and its file ID (which together
// name it on that system), its number of links and its attributes.
struct EntryIdentity {
    DWORD volume = 0;
    uint64_t id = 0;
    DWORD links = 0;
    DWORD attributes = 0;
};
// Whether two identities are of one entry: the same volume and file ID.
inline bool SameEntry(const EntryIdentity& a, const EntryIdentity& b) {
    return a.volume == b.volume && a.id == b.id;
}
bool IdentityOf(HANDLE entry, EntryIdentity& out);
// The same for `entry`, the held `folder` itself or an entry whose final path shows it
// directly in it: the volume is the folder's, and the rest is read in three queries
// that never ask the volume (under Wine asking it costs half a millisecond each time).
bool IdentityIn(const HeldFolder& folder, HANDLE entry, EntryIdentity& out);

// The entries of the held folder `folder` (without "." and ".."), with their
// attributes as listed, read through its handle: the folder listed is the one held,
// whatever its path now leads to. False when the listing could not be read whole.
struct FolderEntry {
    std::wstring name;
    DWORD attributes = 0;
};
bool ListHeld(HANDLE folder, std::vector<FolderEntry>& out);

// Every level of the absolute `path` ("C:\a\b" or "\\server\share\a"), from the
// root down: a level that exists is opened and checked as OpenFolderLevel does and
// keeps its access list; a missing one is made with the protected access list. On
// success `levels` holds every level from the root, the folder itself last. On
// failure `failedLevel` names the level refused or not made.
// With `makeMissing` false nothing is made: a missing level fails with
// ERROR_PATH_NOT_FOUND, the levels above it held in `levels`.
DWORD HoldFolderPath(const std::wstring& path, std::vector<HeldFolder>& levels, std::wstring* failedLevel,
                     bool makeMissing = true);

// The access list of a folder the installer makes, like that of Program Files:
// Administrators and SYSTEM full control, Users and the two groups of application
// packages (S-1-15-2-1, S-1-15-2-2) read and execute, inherited by all the folder
// holds and not from the folder above. Null when it cannot be built.
struct LocalMemory {
    using Value = void*;
    static constexpr Value Invalid() { return nullptr; }
    static void Close(Value value) { LocalFree(value); }
};
using UniqueSecurityDescriptor = UniqueHandle<LocalMemory>;
UniqueSecurityDescriptor ProtectedFolderDescriptor();

// Opens the file `path` for writing with no sharing, without truncating it and
// without following a link, creating it with `attributes` when it is missing. It
// must be a file of one link whose final path lies inside `folderFinal`; a file
// that is not is left as it was (one that this call created is removed through its
// handle) and refused with kRedirectedError. The file is then emptied. ERROR_SUCCESS
// or the system's error; `created` says whether the file is new. When something
// stands at the name, `beforeOpening` (if given) is asked first: false gives
// ERROR_CANCELLED with nothing touched. Given `folder`, the held folder that `path`
// lies directly in, a new file is made relative to it (CreateFileIn) and needs no
// check; what stands at the name is opened and checked as above.
DWORD OpenOutputFile(const std::wstring& path, const std::wstring& folderFinal, DWORD attributes,
                     UniqueFile& out, bool* created = nullptr, FunctionRef<bool()> beforeOpening = {},
                     HANDLE folder = nullptr);

// Removes the file (or, with `isFolder`, the empty folder) `name` that lies directly
// in the held folder `folder`, opened relative to it as what it is (a read-only
// file once it is made writable). ERROR_SUCCESS or the system's error.
DWORD RemoveEntryIn(HANDLE folder, const std::wstring& name, bool isFolder);

// Marks an open file for deletion when its last handle closes; its handle must have
// been opened with DELETE access. False, the file kept, when the system refuses.
bool DeleteOnClose(HANDLE file);
// Deletes an entry opened with DELETE (and, for a read-only file, FILE_WRITE_ATTRIBUTES
// access) when its handle closes; `attributes` are its own. ERROR_SUCCESS or the
// system's error.
DWORD DeleteHeld(HANDLE entry, DWORD attributes);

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
