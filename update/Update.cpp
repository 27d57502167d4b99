#include "update/Update.h"

#include "base/FileEntry.h"
#include "base/PhaseClock.h"
#include "base/SystemLibrary.h"
#include "update/FolderTree.h"

#include <restartmanager.h>

#include <algorithm>
#include <memory>

namespace {

constexpr char kMarkerSignature[] = "Orvik Browser Setup";
constexpr wchar_t kNewRole[] = L"new";
constexpr wchar_t kOldRole[] = L"old";
// Names tried for a folder beside the target before it is given up.
constexpr int kSiblingNames = 100;
// A virus scanner or an indexer may hold a folder for a moment after the last file
// was written; a rename refused meanwhile is tried again for about two seconds.
constexpr int kRenameTries = 20;
constexpr DWORD kRenamePauseMs = 100;

bool IsDriveRoot(const std::wstring& path) {
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

size_t GbkBytes(const std::wstring& text) {
    if (text.empty()) return 0;
    return static_cast<size_t>(WideCharToMultiByte(936, 0, text.data(), static_cast<int>(text.size()),
                                                   nullptr, 0, nullptr, nullptr));
}

std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                     static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(length, 0)));
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                     static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(std::max(length, 0)));
    return out;
}

// --- the folders beside the target ----------------------------------------------

// The folders beside the target are named after it and take no more bytes than its
// name: the extraction's paths in the new folder are then no longer than those in
// the target. "OrvikBrowser" has "OrvikBro.new" and "OrvikBro.old" beside it. (No
// "~": a path that holds one may be a short name for another, and is extracted on
// one thread.)
std::wstring SiblingStem(const std::wstring& name) {
    std::wstring stem = name;
    size_t bytes = GbkBytes(name);
    if (bytes < 5) return stem;  // a very short name gets longer ones beside it
    while (!stem.empty() && GbkBytes(stem) + 4 > bytes) stem.pop_back();
    return stem;
}

std::wstring SiblingName(const std::wstring& stem, const wchar_t* role, int index) {
    if (index == 0) return stem + L"." + role;
    wchar_t suffix[5] = {L'.', role[0], static_cast<wchar_t>(L'0' + index / 10),
                         static_cast<wchar_t>(L'0' + index % 10), 0};
    return stem + suffix;
}

// A name that SiblingName could have given, for either role.
bool IsSiblingName(const std::wstring& name, const std::wstring& stem) {
    if (name.size() != stem.size() + 4 || !SameName(name.substr(0, stem.size()), stem)) return false;
    std::wstring suffix = NameKey(name.substr(stem.size()));
    if (suffix == L".NEW" || suffix == L".OLD") return true;
    return suffix[0] == L'.' && (suffix[1] == L'N' || suffix[1] == L'O') && iswdigit(suffix[2]) &&
           iswdigit(suffix[3]);
}

// Made new in the held `folder` through its handle: nothing planted at the name, and
// no folder swapped for a link, can send the bytes elsewhere.
DWORD WriteNewFile(const HeldFolder& folder, const wchar_t* name, const std::string& bytes) {
    UniqueFile file;
    if (DWORD error = CreateFileIn(folder.Handle(), name, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file))
        return error;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return GetLastError();
    if (written != bytes.size()) return ERROR_DISK_FULL;
    return CloseHandle(file.release()) ? ERROR_SUCCESS : GetLastError();
}

bool ReadSmallFile(const std::wstring& path, std::string& out, size_t limit) {
    UniqueFile file(CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > static_cast<LONGLONG>(limit)) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return out.empty() || (ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr) &&
                           got == out.size());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The marker says that a folder is the installer's, which role it has and the name
// of the target it belongs to.
DWORD WriteMarker(const HeldFolder& folder, const wchar_t* role, const std::wstring& targetName) {
    std::wstring lines = role;
    lines += L"\r\n";
    lines += targetName;
    lines += L"\r\n";
    std::string text = kMarkerSignature;
    text += "\r\n";
    text += Utf8(lines);
    return WriteNewFile(folder, kMarkerName, text);
}

struct Marker {
    bool isNew = false;  // else the earlier installation's, set aside
    std::wstring target;
};

bool ReadMarker(const std::wstring& folder, Marker& out) {
    std::string text;
    if (!ReadSmallFile(JoinPath(folder, kMarkerName), text, 4096)) return false;
    std::vector<std::string> lines = Lines(text);
    if (lines.size() < 3 || lines[0] != kMarkerSignature) return false;
    std::wstring role = FromUtf8(lines[1]);
    out = {role == kNewRole, FromUtf8(lines[2])};
    return out.isNew || role == kOldRole;
}

// With `within` (the folder held), only a marker that lies in it goes.
void RemoveMarker(const std::wstring& folder, const HeldFolder* within = nullptr) {
    RemoveEntry(LongPath(JoinPath(folder, kMarkerName)), 0, within);
}

// What a folder of the installer's keeps until everything else in it is gone: the
// list of what the earlier version installed (what is left of it, without the list,
// would be taken for the user's), then the marker.
LastNames KeptToTheEnd() {
    return {kInstalledListName, kMarkerName};
}

// --- what belongs to whom ---------------------------------------------------------

DWORD WriteInstalledList(const HeldFolder& folder, const std::vector<VersionEntry>& entries) {
    std::wstring text;
    for (const VersionEntry& e : entries) {
        text += e.path;
        text += e.folder ? L"\\\r\n" : L"\r\n";
    }
    return WriteNewFile(folder, kInstalledListName, Utf8(text));
}

}  // namespace

InstalledList ReadInstalledList(const std::wstring& folder) {
    InstalledList list;
    std::string text;
    if (!ReadSmallFile(JoinPath(folder, kInstalledListName), text, 64u << 20)) return list;
    list.present = true;
    for (std::string& line : Lines(text)) {
        while (!line.empty() && line.back() == '\\') line.pop_back();
        if (!line.empty()) list.paths.push_back(FromUtf8(line));
    }
    return list;
}

namespace {

// Keys sorted for a binary search; by heap sort, whose code is half the size of
// std::sort's and which sorted keys in an archive's order as fast.
void SortKeys(std::vector<std::wstring>& keys) {
    std::make_heap(keys.begin(), keys.end());
    std::sort_heap(keys.begin(), keys.end());
}

bool HasKey(const std::vector<std::wstring>& sorted, const std::wstring& key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

// The new version's paths below its folder, as keys, and those of its folders
// (every folder above an entry included), each sorted.
struct VersionNames {
    std::vector<std::wstring> paths, folders;
};

VersionNames NamesOf(const std::vector<VersionEntry>& entries) {
    VersionNames names;
    for (const VersionEntry& e : entries) {
        std::wstring key = NameKey(e.path);
        if (e.folder) names.folders.push_back(key);
        // The folders above it, up to one that holds the previous entry as well: that
        // one was added with those above it then (in an archive's own order, most are).
        size_t previous = names.paths.size();
        for (size_t at = key.rfind(L'\\'); at != std::wstring::npos && at > 0;
             at = key.rfind(L'\\', at - 1)) {
            const std::wstring* last = previous ? &names.paths[previous - 1] : nullptr;
            if (last && last->size() > at && (*last)[at] == L'\\' && last->compare(0, at, key, 0, at) == 0)
                break;
            names.folders.push_back(key.substr(0, at));
            names.paths.push_back(names.folders.back());
        }
        names.paths.push_back(std::move(key));
    }
    SortKeys(names.paths);
    SortKeys(names.folders);
    return names;
}

// What a carry-over walk goes by: the earlier list's keys (null: it had none); the
// new version's names (null: what the new folder holds is listed instead); the
// heartbeat, called folder by folder.
struct CarryRules {
    const std::vector<std::wstring>* listed = nullptr;  // sorted
    const VersionNames* fresh = nullptr;
    HeartbeatPacer* pacer = nullptr;
};

// A folder of the earlier installation that the carry-over enters, where its
// counterpart in the new one lies, and its path below the installation folder as a
// key (empty for the folder itself).
struct CarryFolder {
    std::wstring from, fromFinal, to, key;
};

// Moves into `to` (made when missing) every entry of `from` that the new version in
// `to` lacks and that the earlier list does not name (without a list: every entry
// the new version lacks); enters a folder that both have, or that the list names
// and the new version lacks, for the user's files inside. A link is moved as itself
// or left, never entered.
void CarryOver(const std::wstring& from, const std::wstring& fromFinal, const std::wstring& to,
               const CarryRules& rules) {
    // Level by level: the folders of a level are listed at once, on several threads
    // (a walk of a browser's earlier folder is hundreds of listings); what is found
    // is then carried over here, in order.
    std::vector<CarryFolder> level;
    level.push_back({from, fromFinal, to, {}});
    const std::vector<std::wstring>* listed = rules.listed;
    const std::wstring markerName = kMarkerName, listName = kInstalledListName;  // the folder's own
    while (!level.empty()) {
        if (rules.pacer) rules.pacer->Check();
        std::vector<std::wstring> paths;
        for (const CarryFolder& f : level) paths.push_back(f.from);
        std::vector<FolderListing> listings = ListFolders(paths, rules.pacer);
        std::vector<CarryFolder> next;
        for (size_t i = 0; i < level.size(); ++i) {
            if (!listings[i].whole) continue;
            const CarryFolder& here = level[i];
            if (rules.pacer) rules.pacer->Check();
            // The new version's names are known when it was installed just now (keys of
            // paths below its folder); what an earlier run installed is listed (keys of
            // names in `to`).
            VersionNames now;
            if (!rules.fresh) {
                std::vector<FolderEntry> listing;
                ListFolder(here.to, listing);
                for (const FolderEntry& item : listing) {
                    now.paths.push_back(NameKey(item.name));
                    if (IsPlainFolder(item.attributes)) now.folders.push_back(now.paths.back());
                }
                SortKeys(now.paths);
                SortKeys(now.folders);
            }
            const VersionNames& names = rules.fresh ? *rules.fresh : now;
            int made = -1;  // whether `to` exists: looked at once a move needs it
            for (const FolderEntry& item : listings[i].entries) {
                if (here.key.empty() && (SameName(item.name, markerName) || SameName(item.name, listName)))
                    continue;
                std::wstring nameKey = NameKey(item.name);
                std::wstring key = here.key.empty() ? nameKey : JoinPath(here.key, nameKey);
                bool folder = IsPlainFolder(item.attributes);
                auto enter = [&] {
                    next.push_back({JoinPath(here.from, item.name), JoinPath(here.fromFinal, item.name),
                                    JoinPath(here.to, item.name), key});
                };
                const std::wstring& newKey = rules.fresh ? key : nameKey;
                if (HasKey(names.paths, newKey)) {
                    if (folder && HasKey(names.folders, newKey)) enter();
                    continue;  // the new version's own
                }
                if (listed && HasKey(*listed, key)) {
                    // The earlier version's, which the new one drops; a folder may hold
                    // the user's files all the same.
                    if (folder) enter();
                    continue;
                }
                HeldEntry entry;
                if (OpenEntry(JoinPath(here.from, item.name), JoinPath(here.fromFinal, item.name),
                              DELETE | SYNCHRONIZE, entry) != ERROR_SUCCESS)
                    continue;
                std::vector<HeldFolder> levels;
                if (made < 0) made = Exists(here.to);
                if (!made) made = HoldFolderPath(here.to, levels, nullptr) == ERROR_SUCCESS;
                if (made) RenameHeld(entry.handle.get(), JoinPath(here.to, item.name));
            }
        }
        level = std::move(next);
    }
}

// Carries the user's files over from an earlier folder set aside into the target,
// then removes it on a thread of its own. `finalPath` is the earlier folder's as
// the system resolves it, `list` its list; `fresh`: the names of the version in the
// target, when it was installed just now.
void FinishEarlier(const std::wstring& earlier, const std::wstring& finalPath, const std::wstring& target,
                   const InstalledList& list, const VersionNames* fresh = nullptr,
                   const Heartbeat& beat = {}) {
    std::vector<std::wstring> listed;
    for (const std::wstring& path : list.paths) listed.push_back(NameKey(path));
    SortKeys(listed);
    bool hasList = list.present;
    HeartbeatPacer pacer(beat);
    if (!finalPath.empty())
        CarryOver(earlier, finalPath, target, {hasList ? &listed : nullptr, fresh, &pacer});
    RemoveInBackground(earlier, KeptToTheEnd());
}

// After a refusal that may pass, a pause (the heartbeat kept); true while tries are
// left.
bool PausedForRetry(DWORD error, int& tries, const Heartbeat& beat) {
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
        return false;
    for (DWORD waited = 0; waited < kRenamePauseMs; waited += 25) {
        if (beat) beat();
        Sleep(25);
    }
    return ++tries < kRenameTries;
}

template <typename Try>
DWORD WithRetries(const Heartbeat& beat, Try attempt) {
    DWORD error;
    int tries = 0;
    do error = attempt();
    while (PausedForRetry(error, tries, beat));
    return error;
}

DWORD RenameWithRetries(HANDLE entry, const std::wstring& to, const Heartbeat& beat) {
    return WithRetries(beat, [&] { return RenameHeld(entry, to); });
}

// Out of line: the compiler would repeat it at each of its callers.
[[gnu::noinline]] UpdateFailure SystemFailure(const std::wstring& path, DWORD error) {
    UpdateFailure failure(UpdateFailure::Kind::System);
    failure.path = path;
    failure.error = error;
    return failure;
}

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
    return CreateProtectedFolder(path, parent, held, DELETE);
}

bool HasInvalidCharacters(const std::wstring& path) {
    size_t start = path.compare(0, 2, L"\\\\") == 0 ? 2 : (path.size() > 1 && path[1] == L':' ? 2 : 0);
    for (size_t i = start; i < path.size(); ++i) {
        wchar_t c = path[i];
        if (c < 0x20 || wcschr(L"<>:\"|?*", c)) return true;
    }
    return false;
}

bool IsProgramFile(const std::wstring& name) {
    if (name.size() < 4) return false;
    std::wstring extension = NameKey(name.substr(name.size() - 4));
    return extension == L".EXE" || extension == L".DLL";
}

// A running program's file, or one that a program holds without sharing writes or
// deletion, refuses this open; nothing is written.
bool IsHeld(const std::wstring& path) {
    UniqueFile file(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD error = file ? ERROR_SUCCESS : GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

void CollectHeldProgramFiles(const std::wstring& folder, std::vector<std::wstring>& held) {
    std::vector<FolderEntry> items;
    ListFolder(folder, items);
    for (const FolderEntry& item : items) {
        std::wstring path = JoinPath(folder, item.name);
        if (item.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (item.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectHeldProgramFiles(path, held);
            continue;
        }
        if (IsProgramFile(item.name) && IsHeld(path)) held.push_back(path);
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
    std::vector<std::wstring> programs;
    if (!start || !add || !list || !end) return programs;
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
    return full;
}

UpdateFailure RecoverLeftovers(const std::wstring& target) {
    if (IsDriveRoot(target)) return {};
    std::wstring parent = ParentOf(target), name = NameOf(target);
    std::wstring stem = SiblingStem(name);
    std::vector<FolderEntry> items;
    if (parent.empty() || !ListFolder(parent, items)) return {};
    std::vector<std::wstring> news, olds;
    for (const FolderEntry& item : items) {
        if (!IsPlainFolder(item.attributes)) continue;
        if (SameName(item.name, name) || !IsSiblingName(item.name, stem)) continue;
        Marker marker;
        std::wstring path = JoinPath(parent, item.name);
        if (BeingRemoved(path)) continue;  // already being finished by this process
        if (!ReadMarker(path, marker) || !SameName(marker.target, name)) continue;
        (marker.isNew ? news : olds).push_back(std::move(path));
    }
    // A marker left in the target itself (the process ended just before or after a
    // rename) goes.
    Marker own;
    if (ReadMarker(target, own) && SameName(own.target, name)) RemoveMarker(target);
    size_t restored = 0;  // how many of them are back as the installation
    if (!Exists(target) && !olds.empty()) {
        // Ended between the two renames: the earlier installation comes back.
        std::wstring parentFinal = FinalPathOfFolder(parent);
        HeldEntry earlier;
        DWORD error = OpenEntry(olds.front(), JoinPath(parentFinal, NameOf(olds.front())),
                                DELETE | SYNCHRONIZE, earlier);
        if (!error) error = RenameHeld(earlier.handle.get(), target);
        if (error) return SystemFailure(target, error);
        earlier.handle.reset();
        RemoveMarker(target);
        restored = 1;
    }
    // Ended after the swap: the user's files come over and the rest goes.
    for (size_t i = restored; i < olds.size(); ++i)
        FinishEarlier(olds[i], FinalPathOfFolder(olds[i]), target, ReadInstalledList(olds[i]));
    for (const std::wstring& unfinished : news) RemoveInBackground(unfinished, KeptToTheEnd());
    return {};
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

UpdateFailure CheckNothingInUse(const std::wstring& target, const std::vector<std::wstring>* paths) {
    UpdateFailure failure;  // (every return gives it, so that it is made in place)
    DWORD attributes = GetFileAttributesW(LongPath(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failure;
    std::vector<std::wstring>& held = failure.files;
    if (!paths) CollectHeldProgramFiles(target, held);
    for (size_t i = 0; paths && i < paths->size(); ++i) {
        std::wstring path = JoinPath(target, (*paths)[i]);
        if (IsProgramFile(path) && IsHeld(path)) held.push_back(std::move(path));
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
    failure.programs = ProgramsHolding(held);
    return failure;
}

UpdateFailure InstallBeside::Begin(const std::wstring& target, std::vector<VersionEntry> newEntries) {
    // Nothing of an earlier call stays: the folders above it are let go, then the new
    // folder.
    above_.clear();
    newFolder_.Release();
    extractFolder_.clear();
    earlierList_ = {};
    hasEarlier_ = beside_ = false;
    entries_ = std::move(newEntries);
    const std::vector<VersionEntry>& entries = entries_;
    target_ = ResolveTarget(target);
    if (target_.empty() || HasInvalidCharacters(target_))
        return SystemFailure(target_.empty() ? target : target_, ERROR_INVALID_NAME);
    beside_ = !IsDriveRoot(target_);
    if (beside_)
        if (UpdateFailure failure = RecoverLeftovers(target_)) return failure;
    DWORD attributes = GetFileAttributesW(LongPath(target_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return SystemFailure(target_, ERROR_DIRECTORY);  // a file where the folder should be
    hasEarlier_ = attributes != INVALID_FILE_ATTRIBUTES && beside_;

    std::wstring parent = ParentOf(target_), name = NameOf(target_), stem = SiblingStem(name);
    // Every name tried beside the target is as long as the first.
    std::wstring planned = beside_ ? JoinPath(parent, SiblingName(stem, kNewRole, 0)) : target_;
    if (UpdateFailure failure = CheckOutputPaths(target_, planned, entries)) return failure;
    if (UpdateFailure failure = CheckRoom(target_, entries)) return failure;
    // The files that would be replaced or removed: over an installation with its
    // list, those it installed; in a drive root, which holds more than an
    // installation, the new version's own; else every one in the folder.
    std::vector<std::wstring> replaced;
    if (hasEarlier_) earlierList_ = ReadInstalledList(target_);
    if (!beside_)
        for (const VersionEntry& e : entries)
            if (!e.folder) replaced.push_back(e.path);
    const std::vector<std::wstring>* paths = !beside_               ? &replaced
                                             : earlierList_.present ? &earlierList_.paths
                                                                    : nullptr;
    if (UpdateFailure failure = CheckNothingInUse(target_, paths)) return failure;

    if (!beside_) {
        extractFolder_ = target_;
        return {};
    }
    if (UpdateFailure failure = HoldFoldersAbove(target_, above_)) return failure;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int i = 0; i < kSiblingNames && error == ERROR_ALREADY_EXISTS; ++i) {
        std::wstring sibling = SiblingName(stem, kNewRole, i);
        if (SameName(sibling, name)) continue;
        extractFolder_ = JoinPath(parent, sibling);
        error = CreateInstallFolder(extractFolder_, above_.back(), newFolder_);
    }
    if (!error) error = WriteMarker(newFolder_, kNewRole, name);
    if (error) {
        Abandon();
        return SystemFailure(target_, error);
    }
    return {};
}

UpdateFailure InstallBeside::Complete(const Heartbeat& beat) {
    if (!beside_) return {};
    PhaseBegin(Phase::List);
    DWORD listed = WriteInstalledList(newFolder_, entries_);
    PhaseEnd(Phase::List);
    PhaseScope swap(Phase::Swap);
    if (DWORD error = listed) {
        Abandon();
        return SystemFailure(JoinPath(target_, kInstalledListName), error);
    }
    std::wstring parent = ParentOf(target_), name = NameOf(target_), stem = SiblingStem(name);
    // The folder above the target, held since the checks.
    const std::wstring& parentFinal = above_.back().FinalPath();
    HeldEntry earlier;
    std::wstring aside;
    if (hasEarlier_ && Exists(target_)) {
        // Marked before it is renamed, so that it is known for the installer's once
        // it has been set aside, whenever the process ends; the marker goes in
        // through the folder held, as what it is.
        DWORD error = WithRetries(beat, [&] {
            return OpenEntry(target_, JoinPath(parentFinal, name), DELETE | SYNCHRONIZE, earlier);
        });
        HeldFolder earlierFolder;
        if (!error) error = OpenFolderLevel(target_, &above_.back(), earlierFolder);
        if (!error) {
            RemoveMarker(target_, &earlierFolder);
            error = WriteMarker(earlierFolder, kOldRole, name);
        }
        earlierFolder.Release();
        for (int i = 0; !error && aside.empty() && i < kSiblingNames; ++i) {
            std::wstring candidate = JoinPath(parent, SiblingName(stem, kOldRole, i));
            error = RenameWithRetries(earlier.handle.get(), candidate, beat);
            if (!error) aside = candidate;
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = ERROR_SUCCESS;
        }
        if (!error && aside.empty()) error = ERROR_ALREADY_EXISTS;
        if (error) {
            earlier.handle.reset();
            RemoveMarker(target_);
            Abandon();
            return SystemFailure(target_, error);
        }
    }
    DWORD error = RenameWithRetries(newFolder_.Handle(), target_, beat);
    if (error) {
        UpdateFailure failure = SystemFailure(target_, error);
        if (!aside.empty()) {
            // The first rename is undone: the earlier installation is back where it was.
            if (RenameWithRetries(earlier.handle.get(), target_, beat) == ERROR_SUCCESS) {
                RemoveMarker(target_);
            } else {
                failure.earlierLost = true;
                failure.path = aside;
            }
        }
        earlier.handle.reset();
        Abandon();
        return failure;
    }
    // Renamed within the folder above, held until now.
    std::wstring asideFinal = aside.empty() ? std::wstring() : JoinPath(parentFinal, NameOf(aside));
    newFolder_.Release();
    above_.clear();
    earlier.handle.reset();
    RemoveMarker(target_);
    if (!aside.empty()) {
        VersionNames fresh = NamesOf(entries_);
        FinishEarlier(aside, asideFinal, target_, earlierList_, &fresh, beat);
    }
    return {};
}

void InstallBeside::Abandon() {
    above_.clear();
    if (!beside_ || extractFolder_.empty()) return;
    newFolder_.Release();
    Marker marker;
    if (ReadMarker(extractFolder_, marker) && marker.isNew)
        RemoveInBackground(extractFolder_, KeptToTheEnd());
    extractFolder_.clear();
}
