/*
 * Deletes folder trees through open handles, and holds the path, opening and threading helpers
 * around that work. RemoveFolderTree and RemoveInBackground both end in RemoveHeldTree, which
 * starts a recursion: RemoveIn lists a held folder, RemoveChild deletes an entry or goes back into
 * RemoveIn for a subfolder, and a folder goes once nothing in it stayed. One RemovalWalk passes
 * through the levels and gathers what was left. The background removals stand in a list without a
 * lock, so starting, asking and waiting belong to one thread.
 */
#include "update/FolderTree.h"

#include "update/Record.h"

#include <algorithm>
#include <memory>

namespace {

constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

bool IsLast(const LastNames& last, const std::wstring& name) {
    for (const std::wstring& l : last)
        if (SameName(l, name)) return true;
    return false;
}

// A null `keep` keeps nothing. The keys must be sorted in plain string order and made as NameKey
// makes them, or the search misses one and its entry is deleted.
bool IsKept(const std::vector<std::wstring>* keep, const std::wstring& key) {
    return keep && std::binary_search(keep->begin(), keep->end(), key);
}

// Deletes a file of more than one link that is read-only without making it
// writable (its other names would be writable too): FileDispositionInfoEx's
// ignore-read-only flag, where the system has it (Windows 10 1809 and later; Wine
// has not). Else it is left.
DWORD DeleteIgnoringReadOnly(HANDLE entry) {
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr ULONG kDelete = 0x1, kIgnoreReadOnly = 0x10;
    ULONG flags = kDelete | kIgnoreReadOnly;
    if (SetFileInformationByHandle(entry, kDispositionInfoEx, &flags, sizeof flags)) return ERROR_SUCCESS;
    return GetLastError();
}

struct RemovalWalk {
    const LastNames* last;
    const std::vector<std::wstring>* keep;
    std::vector<std::wstring>* left;
};

bool RemoveIn(HeldFolder& folder, const std::wstring& shown, const std::wstring& key, const RemovalWalk& walk,
              bool top);

// Removes the entry `name` of the held `folder`; true when it is gone.
bool RemoveChild(HeldFolder& folder, const std::wstring& name, const std::wstring& shown,
                 const std::wstring& key, const RemovalWalk& walk) {
    std::wstring path = JoinPath(shown, name);
    UniqueFile entry;
    EntryIdentity identity;
    DWORD error = OpenEntryIn(folder, name, kRemoveAccess, entry, identity);
    // Already gone counts as removed, so a missing list or marker does not hold the folder back.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (!error && IsPlainFolder(identity.attributes)) {
        // This handle has DELETE access, and the folder is opened again without delete sharing,
        // which the system refuses while such a handle is open.
        entry.reset();
        HeldFolder sub;
        error = OpenFolderIn(folder, name, sub, DELETE | FILE_WRITE_ATTRIBUTES);
        // The recursion adds what stays to `left` itself, so the path is not added here again.
        // With `top` false, an entry deeper down that bears one of the `last` names goes like the
        // rest.
        if (!error) return RemoveIn(sub, path, key, walk, false);
    }
    if (!error) {
        // A file, or a link or junction opened as itself (removed, never entered).
        bool shared = identity.links > 1 && !(identity.attributes & FILE_ATTRIBUTE_DIRECTORY);
        error = shared && (identity.attributes & FILE_ATTRIBUTE_READONLY)
                    ? DeleteIgnoringReadOnly(entry.get())
                    : DeleteHeld(entry.get(), identity.attributes);
    }
    if (!error) return true;
    walk.left->push_back(path);
    return false;
}

bool RemoveIn(HeldFolder& folder, const std::wstring& shown, const std::wstring& key, const RemovalWalk& walk,
              bool top) {
    std::vector<FolderEntry> items;
    // After an incomplete listing the entries it did give are still removed, but the folder itself
    // stays.
    bool whole = ListHeld(folder.Handle(), items);
    for (const FolderEntry& item : items) {
        if (top && walk.last && IsLast(*walk.last, item.name)) continue;
        std::wstring itemKey = key.empty() ? NameKey(item.name) : JoinPath(key, NameKey(item.name));
        // What is kept stays, and so does every folder above it.
        if (IsKept(walk.keep, itemKey))
            whole = false;
        else
            whole = RemoveChild(folder, item.name, shown, itemKey, walk) && whole;
    }
    // The entries kept to the end stay while anything else does, so that the next
    // start knows the folder for the installer's, and what it held.
    for (size_t i = 0; top && walk.last && i < walk.last->size() && whole; ++i)
        whole = RemoveChild(folder, (*walk.last)[i], shown, {}, walk);
    EntryIdentity identity;
    if (whole && IdentityIn(folder, folder.Handle(), identity) &&
        DeleteHeld(folder.Handle(), identity.attributes) == ERROR_SUCCESS) {
        folder.Release();  // removed as its handle closes
        return true;
    }
    // A folder that stays is listed after what stayed in it, even when only a kept entry holds it;
    // the kept entries themselves are not listed.
    walk.left->push_back(shown);
    return false;
}

struct Removal {
    HeldFolder folder;
    LastNames last;
    std::wstring record;
    std::vector<std::wstring> keep;
};

DWORD WINAPI RemovalThread(void* parameter) {
    // Takes over the object RemoveInBackground made with new, and frees it on return, whether run
    // as a thread or called directly.
    std::unique_ptr<Removal> removal(static_cast<Removal*>(parameter));
    std::vector<std::wstring> left;
    std::wstring shown = removal->folder.FinalPath();
    bool gone = RemoveHeldTree(removal->folder, shown, removal->last, left,
                               removal->keep.empty() ? nullptr : &removal->keep);
    if (gone && !removal->record.empty()) DropRecord(removal->record);
    return 0;
}

// Only the UI thread starts and waits for removals.
// The removals started so far: the folder's final path and its thread.
struct Running {
    std::wstring folder;
    UniqueKernelHandle thread;
};
// A removal that has ended stays listed until WaitForBackgroundRemovals clears the list, so
// BeingRemoved must ask the thread as well.
std::vector<Running>& Removals() {
    static std::vector<Running> removals;
    return removals;
}

}  // namespace

std::wstring LongPath(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
    // A share's path, \\server\share, becomes \\?\UNC\server\share.
    bool share = path.compare(0, 2, L"\\\\") == 0;
    std::wstring out = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    // From index 1 a share keeps one of its two backslashes: \\srv\apps gives \\?\UNC\srv\apps,
    // and C:\Apps gives \\?\C:\Apps.
    out.append(path, share ? 1 : 0);
    return out;
}

std::wstring NameKey(const std::wstring& name) {
    std::wstring key = name;
    // Separators have no upper case, so a relative path keyed whole equals one joined from keyed
    // names, as RemoveIn builds it.
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

// `out` is emptied first and filled only after both checks, so on an error the caller holds no
// handle.
DWORD OpenEntryIn(const HeldFolder& folder, const std::wstring& name, DWORD access, UniqueFile& out,
                  EntryIdentity& identity) {
    out.reset();
    UniqueFile entry;
    if (DWORD error = OpenIn(folder.Handle(), name, access | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, entry))
        return error;
    if (!LiesDirectlyIn(FinalPathOf(entry.get()), folder, name)) return kRedirectedError;
    if (!IdentityIn(folder, entry.get(), identity)) return GetLastError();
    out = std::move(entry);
    return ERROR_SUCCESS;
}

namespace {

// Shared by the workers but kept on the stack of ForEachOnThreads, which must not return before
// the last of them has ended.
struct ThreadWork {
    size_t count = 0;
    const FunctionRef<void(size_t)>* work = nullptr;
    volatile LONG next = 0;
};

DWORD WINAPI DoSome(void* context) {
    auto* pool = static_cast<ThreadWork*>(context);
    for (;;) {
        // Each index goes to one worker: the first increment gives 1 - 1 = 0. Every worker steps
        // past the end once, so 9 items and two workers leave `next` at 11.
        LONG i = InterlockedIncrement(&pool->next) - 1;
        if (i >= static_cast<LONG>(pool->count)) return 0;
        (*pool->work)(static_cast<size_t>(i));
    }
}

}  // namespace

void ForEachOnThreads(size_t count, size_t perThread, const FunctionRef<void(size_t)>& work,
                      HeartbeatPacer* pacer) {
    constexpr size_t kThreads = 4;
    ThreadWork pool{count, &work, 0};
    HANDLE threads[kThreads] = {};
    DWORD started = 0;
    // With `perThread` 8, 8 items start no thread, 9 start two (0 and 8 are below 9, 16 is not),
    // and 25 or more start four.
    while (started < kThreads && count > perThread && started * perThread < count) {
        threads[started] =
            CreateThread(nullptr, 64 * 1024, DoSome, &pool, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!threads[started]) break;
        ++started;
    }
    if (started == 0) DoSome(&pool);
    while (started && WaitForMultipleObjects(started, threads, TRUE, 25) == WAIT_TIMEOUT)
        if (pacer) pacer->Check();
    for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
}

std::vector<FolderListing> ListHeldFolders(const std::vector<HANDLE>& folders, HeartbeatPacer* pacer) {
    // A few folders the calling thread lists itself.
    std::vector<FolderListing> out(folders.size());
    // Each index writes only its own element of a vector already at full size, so the threads need
    // no lock and the order stays that of `folders`.
    ForEachOnThreads(
        folders.size(), 8, [&](size_t i) { out[i].whole = ListHeld(folders[i], out[i].entries); }, pacer);
    return out;
}

bool RemoveHeldTree(HeldFolder& folder, const std::wstring& shown, const LastNames& last,
                    std::vector<std::wstring>& left, const std::vector<std::wstring>* keep) {
    if (!folder) return false;
    return RemoveIn(folder, shown, {}, {&last, keep, &left}, true);
}

bool RemoveFolderTree(const std::wstring& folder, const LastNames& last, std::vector<std::wstring>& left) {
    HeldFolder parent, held;
    DWORD error = OpenFolderLevel(LongPath(ParentOf(folder)), nullptr, parent);
    if (!error) error = OpenFolderIn(parent, NameOf(folder), held, DELETE | FILE_WRITE_ATTRIBUTES);
    // Either opening may have given this error: without the folder above, there is nothing to
    // remove either.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (error) {
        left.push_back(folder);
        return false;
    }
    return RemoveHeldTree(held, folder, last, left);
}

bool BeingRemoved(const std::wstring& finalPath) {
    for (const Running& r : Removals())
        if (SameName(r.folder, finalPath) && WaitForSingleObject(r.thread.get(), 0) == WAIT_TIMEOUT)
            return true;
    return false;
}

void RemoveInBackground(HeldFolder folder, LastNames last, std::wstring record,
                        std::vector<std::wstring> keep) {
    if (!folder) return;
    // Read before `folder` is moved away: from then on the Removal owns it, and the thread may
    // already have deleted it.
    std::wstring finalPath = folder.FinalPath();
    auto* removal = new Removal{std::move(folder), std::move(last), std::move(record), std::move(keep)};
    UniqueKernelHandle thread(CreateThread(nullptr, 0, RemovalThread, removal, 0, nullptr));
    if (!thread) {
        // No thread to be had: removed here and now.
        RemovalThread(removal);
        return;
    }
    Removals().push_back({std::move(finalPath), std::move(thread)});
}

void WaitForBackgroundRemovals() {
    for (Running& r : Removals()) WaitForSingleObject(r.thread.get(), INFINITE);
    Removals().clear();
}
