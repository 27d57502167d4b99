#include "update/Checks.h"

#include "base/Path.h"
#include "base/SystemLibrary.h"
#include "base/Threads.h"
#include "update/InstalledList.h"
#include "update/Seam.h"

#include <restartmanager.h>

#include <algorithm>
#include <memory>

namespace {

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A running program's file, or one that a program holds without sharing writes or
// deletion, refuses the second open; nothing is written. The entry is first opened
// to be looked at only, relative to its held folder, and must lie where its name
// says: a link Wine follows is neither opened for writing nor named.
bool IsHeldIn(const HeldFolder& folder, const std::wstring& name) {
    UniqueFile file;
    EntryIdentity identity;
    if (OpenEntryIn(folder, name, 0, file, identity) || (identity.attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    file.reset();
    DWORD error = OpenIn(folder.Handle(), name, GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file);
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Whether the file `name` in the held `folder` is held: one opening for writing and
// deleting, relative to the folder; only a refused one is looked at again, as
// IsHeldIn looks, before it is named.
bool IsHeldQuick(const HeldFolder& folder, const std::wstring& name) {
    UniqueFile file;
    DWORD error = OpenIn(folder.Handle(), name, GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, file);
    return (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) && IsHeldIn(folder, name);
}

// Every file below the held `folder` (shown as `shown`), found by a walk of the held
// folders level by level (each level's folders listed at once), none entered through
// a link: `all` gets each, `held` those held.
void CollectFiles(HeldFolder& folder, const std::wstring& shown, std::vector<std::wstring>& all,
                  std::vector<std::wstring>& held, HeartbeatPacer* pacer) {
    struct Level {
        HeldFolder folder;
        std::wstring shown;
    };
    std::vector<Level> level(1);
    level[0] = {std::move(folder), shown};
    std::vector<Level> done;
    while (!level.empty()) {
        std::vector<HANDLE> handles;
        for (const Level& l : level) handles.push_back(l.folder.Handle());
        std::vector<FolderListing> listings = ListHeldFolders(handles, pacer);
        // What the level's folders hold, opened (a folder, to be entered) or looked
        // at (a file) on a few threads: under Wine most of an opening's time is the
        // caller's own (the name looked up), as a listing's is.
        struct Found {
            size_t in;
            const FolderEntry* item;
            HeldFolder folder;
            bool held = false;
        };
        std::vector<Found> found;
        for (size_t i = 0; i < level.size(); ++i)
            for (const FolderEntry& item : listings[i].entries)
                if (!(item.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) found.push_back({i, &item, {}});
        ForEachOnThreads(
            found.size(), 16,
            [&](size_t k) {
                Found& f = found[k];
                const HeldFolder& in = level[f.in].folder;
                if (f.item->attributes & FILE_ATTRIBUTE_DIRECTORY)
                    OpenFolderIn(in, f.item->name, f.folder);
                else
                    f.held = IsHeldQuick(in, f.item->name);
            },
            pacer);
        std::vector<Level> next;
        for (Found& f : found) {
            std::wstring path = JoinPath(level[f.in].shown, f.item->name);
            if (f.item->attributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (f.folder) next.push_back({std::move(f.folder), std::move(path)});
                continue;
            }
            if (f.held) held.push_back(path);
            all.push_back(std::move(path));
        }
        found.clear();
        // The top folder is the caller's; the others go once their level is done.
        if (done.empty()) done.push_back(std::move(level[0]));
        level = std::move(next);
    }
    folder = std::move(done[0].folder);
}

// The files among `paths` (below the held `folder`, shown as `shown`) that are held, each opened relative to
// the held folders above it, none through a link.
void CollectHeldListedFiles(const HeldFolder& folder, const std::wstring& shown,
                            const std::vector<std::wstring>& paths, std::vector<std::wstring>& held) {
    // The folders of the path before, held: most entries lie where the one before lay.
    std::vector<std::wstring> parts;
    std::vector<HeldFolder> chain;
    for (const std::wstring& path : paths) {
        std::vector<std::wstring> now;
        for (size_t start = 0;;) {
            size_t end = path.find(L'\\', start);
            now.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
        size_t same = 0;
        while (same < parts.size() && same + 1 < now.size() && SameName(parts[same], now[same])) ++same;
        parts.resize(same);
        chain.resize(same);
        bool found = true;
        while (found && parts.size() + 1 < now.size()) {
            HeldFolder next;
            found =
                OpenFolderIn(chain.empty() ? folder : chain.back(), now[parts.size()], next) == ERROR_SUCCESS;
            if (!found) break;
            chain.push_back(std::move(next));
            parts.push_back(now[parts.size()]);
        }
        if (found && IsHeldIn(chain.empty() ? folder : chain.back(), now.back()))
            held.push_back(JoinPath(shown, path));
    }
}

// The programs that hold `files` open, as the Restart Manager names them (loaded
// from the system folder; Windows Vista and later). Wine's names nobody.
std::vector<std::wstring> ProgramsHolding(const std::vector<std::wstring>& files) {
    using StartFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using RegisterFn = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using ListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using EndFn = DWORD(WINAPI*)(DWORD);
    HMODULE rm = LoadSystemLibrary(L"rstrtmgr.dll");
    auto start = FunctionOf<StartFn>(rm, "RmStartSession");
    auto add = FunctionOf<RegisterFn>(rm, "RmRegisterResources");
    auto list = FunctionOf<ListFn>(rm, "RmGetList");
    auto end = FunctionOf<EndFn>(rm, "RmEndSession");
    std::vector<std::wstring> programs = SeamPrograms();
    if (!start || !add || !list || !end || files.empty()) return programs;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&session, 0, key) != ERROR_SUCCESS) return programs;
    std::vector<LPCWSTR> names(files.size());
    for (size_t i = 0; i < files.size(); ++i) names[i] = files[i].c_str();
    if (add(session, static_cast<UINT>(names.size()), names.data(), 0, nullptr, 0, nullptr) ==
        ERROR_SUCCESS) {
        // Asked first with no room (the count alone), then with room for the count
        // given, a few times while it grows.
        std::unique_ptr<RM_PROCESS_INFO[]> infos;
        UINT needed = 0, count = 0, room = 0;
        DWORD reasons = 0, result = ERROR_MORE_DATA;
        for (int round = 0; result == ERROR_MORE_DATA && round < 5; ++round) {
            infos.reset(needed ? new RM_PROCESS_INFO[needed]() : nullptr);
            count = room = needed;
            result = list(session, &needed, &count, infos.get(), &reasons);
        }
        if (result == ERROR_SUCCESS)
            for (UINT i = 0; i < count && i < room; ++i) {
                std::wstring name = infos[i].strAppName;
                bool known = name.empty();
                for (const std::wstring& p : programs) known = known || p == name;
                if (!known) programs.push_back(name);
            }
    }
    end(session);
    return programs;
}

}  // namespace

UpdateFailure CheckNothingInUse(HeldFolder& target, const std::wstring& shown,
                                const std::vector<std::wstring>* paths, const Heartbeat& beat) {
    UpdateFailure failure;  // (every return gives it, so that it is made in place)
    if (!target) return failure;
    std::vector<std::wstring>& held = failure.files;
    std::vector<std::wstring> all;
    HeartbeatPacer pacer(beat);
    if (paths)
        CollectHeldListedFiles(target, shown, *paths, held);
    else
        CollectFiles(target, shown, all, held, &pacer);
    if (held.empty() && !all.empty()) {
        failure.programs = ProgramsHolding(all);
        if (failure.programs.empty()) return failure;
        held.push_back(shown);
    }
    if (held.empty()) return failure;
    // In the order of their keys: the few held files are put in place one by one.
    for (size_t i = 1; i < held.size(); ++i) {
        std::wstring path = std::move(held[i]), key = NameKey(path);
        size_t j = i;
        for (; j > 0 && key < NameKey(held[j - 1]); --j) held[j] = std::move(held[j - 1]);
        held[j] = std::move(path);
    }
    failure.kind = UpdateFailure::Kind::InUse;
    failure.path = held.front();
    if (failure.programs.empty()) failure.programs = ProgramsHolding(held);
    return failure;
}

UpdateFailure FolderInUse(const std::wstring& shown) {
    UpdateFailure failure(UpdateFailure::Kind::InUse);
    failure.path = shown;
    failure.files.push_back(shown);
    failure.programs = SeamPrograms();
    return failure;
}

UpdateFailure CheckOutputPaths(const std::wstring& target, const std::wstring& extractFolder,
                               const std::vector<VersionEntry>& entries) {
    UpdateFailure failure;  // (every return gives it, so that it is made in place)
    size_t targetBytes = GbkBytes(target) + (target.back() == L'\\' ? 0 : 1);
    size_t extractBytes = GbkBytes(extractFolder) + (extractFolder.back() == L'\\' ? 0 : 1);
    // The list of what was installed lies in the installation as well, after the
    // entries.
    const std::wstring listName = kInstalledListName;
    size_t longest = 0;
    const std::wstring* longestPath = nullptr;
    for (size_t i = 0; i <= entries.size(); ++i) {
        const std::wstring& path = i < entries.size() ? entries[i].path : listName;
        size_t bytes = std::max(targetBytes, extractBytes) + GbkBytes(path);
        if (bytes > longest) {
            longest = bytes;
            longestPath = &path;
        }
    }
    if (!longestPath || longest <= kMaxOutputPath) return failure;
    failure.kind = UpdateFailure::Kind::PathTooLong;
    failure.path = JoinPath(target, *longestPath);
    return failure;
}

UpdateFailure CheckRoom(const std::wstring& target, const std::vector<VersionEntry>& entries) {
    UpdateFailure failure;  // (every return gives it, so that it is made in place)
    std::wstring existing = target;
    while (!existing.empty() && !Exists(existing)) existing = ParentOf(existing);
    if (existing.empty()) return failure;  // no such drive: making the folders tells it
    std::wstring& folder = existing;       // with a trailing backslash, as the calls below take it
    if (folder.back() != L'\\') folder += L'\\';
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return failure;
    uint64_t cluster = 4096;
    wchar_t volume[MAX_PATH + 1];
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    if (GetVolumePathNameW(folder.c_str(), volume, MAX_PATH) &&
        GetDiskFreeSpaceW(volume, &sectors, &bytes, &freeClusters, &clusters) && sectors * bytes > 0)
        cluster = static_cast<uint64_t>(sectors) * bytes;
    uint64_t needed = kRoomMargin;
    for (const VersionEntry& e : entries)
        needed += e.folder ? cluster : (e.size + cluster - 1) / cluster * cluster;
    if (available.QuadPart >= needed) return failure;
    failure.kind = UpdateFailure::Kind::NoRoom;
    failure.path = target;
    failure.needed = needed;
    failure.available = available.QuadPart;
    return failure;
}
