#include "update/FolderTree.h"

#include "base/FileEntry.h"

#include <cstring>
#include <memory>

namespace {

// Handed to the system to do at its next start, where nothing else serves: an entry
// that is still held open, then the folders around it once they are empty.
void RemoveAtNextStart(const std::wstring& path) {
    MoveFileExW(LongPath(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool IsLast(const LastNames& last, const std::wstring& name) {
    for (const std::wstring& l : last)
        if (SameName(l, name)) return true;
    return false;
}

// What cannot be removed now: told in `left`, and handed to the next start.
bool LeftForNextStart(const std::wstring& path, std::vector<std::wstring>& left) {
    left.push_back(path);
    RemoveAtNextStart(path);
    return false;
}

bool RemoveEntryTree(const std::wstring& path, const std::wstring& expectedFinal, const LastNames* last,
                     std::vector<std::wstring>& left) {
    constexpr DWORD kRemove = DELETE | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
    // A folder is looked at first without DELETE access: a handle with it would keep
    // the folder's own listing from opening (that open does not share deletion).
    HeldEntry entry;
    DWORD error = OpenEntry(path, expectedFinal, 0, entry);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    if (!error && !entry.IsFolder()) error = OpenEntry(path, expectedFinal, kRemove, entry);
    if (error) {
        left.push_back(path);
        // Held open by another program: once it is known to be the entry itself, the
        // system removes it at its next start. Something else at the name (a link
        // that the system follows) is never handed over.
        HeldEntry probe;
        if (error != kRedirectedError && OpenEntry(path, expectedFinal, 0, probe) == ERROR_SUCCESS)
            RemoveAtNextStart(path);
        return false;
    }
    if (entry.IsFolder()) {
        entry.handle.reset();
        std::vector<FolderEntry> items;
        bool whole = ListFolder(path, items);
        for (const FolderEntry& item : items) {
            if (last && IsLast(*last, item.name)) continue;
            whole = RemoveEntryTree(JoinPath(path, item.name), JoinPath(expectedFinal, item.name), nullptr,
                                    left) &&
                    whole;
        }
        // The entries kept to the end stay while anything else does, so that the next
        // start knows the folder for the installer's, and what it held.
        for (size_t i = 0; last && i < last->size(); ++i) {
            const std::wstring& name = (*last)[i];
            std::wstring kept = JoinPath(path, name);
            if (whole) whole = RemoveEntryTree(kept, JoinPath(expectedFinal, name), nullptr, left);
            if (!whole && GetFileAttributesW(LongPath(kept).c_str()) != INVALID_FILE_ATTRIBUTES)
                RemoveAtNextStart(kept);
        }
        // Opened again, and found where it was, to be removed itself.
        if (!whole || OpenEntry(path, expectedFinal, kRemove, entry) != ERROR_SUCCESS || !entry.IsFolder())
            return LeftForNextStart(path, left);
    }
    // Removed as its handle closes, on the way out.
    if (DeleteHeld(entry.handle.get(), entry.attributes) == ERROR_SUCCESS) return true;
    return LeftForNextStart(path, left);
}

struct Removal {
    std::wstring folder;
    LastNames last;
};

DWORD WINAPI RemovalThread(void* parameter) {
    std::unique_ptr<Removal> removal(static_cast<Removal*>(parameter));
    std::vector<std::wstring> left;
    RemoveFolderTree(removal->folder, removal->last, left);
    return 0;
}

// Only the UI thread starts and waits for removals.
// The removals started so far: the folder and its thread.
struct Running {
    std::wstring folder;
    UniqueKernelHandle thread;
};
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
    out.append(path, share ? 1 : 0);
    return out;
}

std::wstring NameKey(const std::wstring& name) {
    std::wstring key = name;
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

DWORD OpenEntry(const std::wstring& path, const std::wstring& expectedFinal, DWORD access, HeldEntry& out) {
    out = HeldEntry();
    UniqueFile entry(CreateFileW(LongPath(path).c_str(), access | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
    if (!entry) return GetLastError();
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic))
        return GetLastError();
    // A link or junction opened as itself is what lies at the name. Anything else
    // must be found where the walk expects it.
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !SameName(FinalPathOf(entry.get()), expectedFinal))
        return kRedirectedError;
    out.handle = std::move(entry);
    out.attributes = basic.FileAttributes;
    return ERROR_SUCCESS;
}

std::wstring FinalPathOfFolder(const std::wstring& path) {
    UniqueFile folder(CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return folder ? FinalPathOf(folder.get()) : std::wstring();
}

DWORD RenameHeld(HANDLE entry, const std::wstring& to) {
    // The name goes to the system as it names files itself: "\??\C:\...".
    std::wstring name = LongPath(to);
    name[1] = L'?';
    size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    memcpy(info->FileName, name.data(), bytes);
    if (!SetFileInformationByHandle(entry, FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
        return GetLastError();
    return ERROR_SUCCESS;
}

bool ListFolder(const std::wstring& folder, std::vector<FolderEntry>& out) {
    out.clear();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(JoinPath(LongPath(folder), L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        out.push_back({data.cFileName, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return whole;
}

namespace {

struct ListingWork {
    const std::vector<std::wstring>* folders = nullptr;
    std::vector<FolderListing>* out = nullptr;
    volatile LONG next = 0;
};

DWORD WINAPI ListSome(void* context) {
    auto* work = static_cast<ListingWork*>(context);
    for (;;) {
        LONG i = InterlockedIncrement(&work->next) - 1;
        if (i >= static_cast<LONG>(work->folders->size())) return 0;
        FolderListing& listing = (*work->out)[i];
        listing.whole = ListFolder((*work->folders)[i], listing.entries);
    }
}

}  // namespace

std::vector<FolderListing> ListFolders(const std::vector<std::wstring>& folders, HeartbeatPacer* pacer) {
    // Most of a listing's time under Wine is the caller's own (the path looked up,
    // each entry's attributes read), so listings on four threads take a fraction of
    // the time. The calling thread waits, keeping its heartbeat; a few folders it
    // lists itself.
    constexpr size_t kThreads = 4, kPerThread = 8;
    std::vector<FolderListing> out(folders.size());
    ListingWork work{&folders, &out, 0};
    HANDLE threads[kThreads] = {};
    DWORD started = 0;
    while (started < kThreads && folders.size() > kPerThread && started * kPerThread < folders.size()) {
        threads[started] =
            CreateThread(nullptr, 64 * 1024, ListSome, &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!threads[started]) break;
        ++started;
    }
    if (started == 0) ListSome(&work);
    while (started && WaitForMultipleObjects(started, threads, TRUE, 25) == WAIT_TIMEOUT)
        if (pacer) pacer->Check();
    for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
    return out;
}

bool RemoveFolderTree(const std::wstring& folder, const LastNames& last, std::vector<std::wstring>& left) {
    std::wstring parent = FinalPathOfFolder(ParentOf(folder));
    if (parent.empty()) {
        left.push_back(folder);
        return GetFileAttributesW(LongPath(folder).c_str()) == INVALID_FILE_ATTRIBUTES;
    }
    return RemoveEntryTree(folder, JoinPath(parent, NameOf(folder)), &last, left);
}

bool BeingRemoved(const std::wstring& folder) {
    for (const Running& r : Removals())
        if (SameName(r.folder, folder) && WaitForSingleObject(r.thread.get(), 0) == WAIT_TIMEOUT) return true;
    return false;
}

void RemoveInBackground(const std::wstring& folder, LastNames last) {
    // A folder whose removal runs already (found again by a later look at what an
    // earlier run left) is left to that one.
    if (BeingRemoved(folder)) return;
    auto* removal = new Removal{folder, std::move(last)};
    UniqueKernelHandle thread(CreateThread(nullptr, 0, RemovalThread, removal, 0, nullptr));
    if (!thread) {
        // No thread to be had: removed here and now.
        RemovalThread(removal);
        return;
    }
    Removals().push_back({folder, std::move(thread)});
}

void WaitForBackgroundRemovals() {
    for (Running& r : Removals()) WaitForSingleObject(r.thread.get(), INFINITE);
    Removals().clear();
}
