#include "update/Update.h"

#include "base/AccessList.h"
#include "base/PhaseClock.h"
#include "base/Process.h"
#include "base/SystemLibrary.h"
#include "update/FolderTree.h"

#include <restartmanager.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

// Names tried for a folder beside the target before it is given up.
constexpr int kSiblingNames = 100;
// A virus scanner or an indexer may hold a folder for a moment after the last file
// was written; a rename refused meanwhile is tried again for about two seconds.
constexpr int kRenameTries = 20;
constexpr DWORD kRenamePauseMs = 100;
// The earlier folder cannot be set aside while any file in it is open (Windows
// refuses to rename a folder with an open handle below it): the swap waits for it,
// saying so, this long before the user is asked.
constexpr DWORD kSwapWaitMs = 30000;

#if defined(ORVIK_TEST_SWAP_SEAM)
// The installer built for the swap tests. Wine renames a folder whose files are open
// and its Restart Manager names nobody; here the file "swap-seam.txt" beside the
// installer stands in for both, read at each try. Its lines: "trial" refuses the
// trial rename before anything is written; "swap" refuses the swap for as long as
// the line is there, "swap N" for N ms from its first refusal; "wait N" waits N ms
// in place of 30 s; "holder NAME" is a program the Restart Manager names.
std::vector<std::wstring> SeamLines(const wchar_t* word) {
    std::vector<std::wstring> found;
    std::string text;
    UniqueFile file(CreateFileW((ProgramDirectoryWide() + L"\\swap-seam.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    char piece[512];
    DWORD got = 0;
    while (file && ReadFile(file.get(), piece, sizeof piece, &got, nullptr) && got) text.append(piece, got);
    std::wstring all(text.begin(), text.end());
    size_t length = wcslen(word);
    for (size_t at = 0; at < all.size();) {
        size_t end = std::min(all.find(L'\n', at), all.size());
        std::wstring line = all.substr(at, end - at);
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) line.pop_back();
        if (line.compare(0, length, word) == 0 && (line.size() == length || line[length] == L' '))
            found.push_back(line.size() > length ? line.substr(length + 1) : std::wstring());
        at = end + 1;
    }
    return found;
}

DWORD SeamRefusal(const wchar_t* when) {
    static DWORD firstRefusal = 0;
    std::vector<std::wstring> lines = SeamLines(when);
    if (lines.empty()) return ERROR_SUCCESS;
    if (lines[0].empty()) return ERROR_ACCESS_DENIED;
    if (!firstRefusal) firstRefusal = GetTickCount();
    return GetTickCount() - firstRefusal < wcstoul(lines[0].c_str(), nullptr, 10) ? ERROR_ACCESS_DENIED
                                                                                  : ERROR_SUCCESS;
}

DWORD SwapWaitMs() {
    std::vector<std::wstring> lines = SeamLines(L"wait");
    return lines.empty() ? kSwapWaitMs : wcstoul(lines[0].c_str(), nullptr, 10);
}

std::vector<std::wstring> SeamPrograms() {
    return SeamLines(L"holder");
}
#else
constexpr DWORD SeamRefusal(const wchar_t*) {
    return ERROR_SUCCESS;
}
constexpr DWORD SwapWaitMs() {
    return kSwapWaitMs;
}
std::vector<std::wstring> SeamPrograms() {
    return {};
}
#endif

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

// What a folder of the installer's keeps until everything else in it is gone: the
// list of what the earlier version installed (what is left of it, without the list,
// would be taken for the user's), then the marker.
LastNames KeptToTheEnd() {
    return {kInstalledListName, kMarkerName};
}

// --- what belongs to whom ---------------------------------------------------------

DWORD WriteInstalledList(const HeldFolder& folder, const std::vector<VersionEntry>& entries, ListHash& hash) {
    std::wstring text;
    for (const VersionEntry& e : entries) {
        text += e.path;
        text += e.folder ? L"\\\r\n" : L"\r\n";
    }
    std::string bytes = Utf8(text);
    ListHasher hasher;
    hasher.Add(bytes.data(), bytes.size());
    if (!hasher.Finish(hash)) return ERROR_INVALID_DATA;
    return WriteNewFileIn(folder, kInstalledListName, bytes);
}

// An entry a list may name: a path below the installation folder, part by part.
bool IsListEntry(const std::wstring& path) {
    if (path.empty() || GbkBytes(path) > kMaxOutputPath) return false;
    for (wchar_t c : path)
        if (c < 0x20 || wcschr(L"/:<>\"|?*", c)) return false;
    for (size_t start = 0;;) {
        size_t end = path.find(L'\\', start);
        size_t length = (end == std::wstring::npos ? path.size() : end) - start;
        if (length == 0 || path.compare(start, length, L".") == 0 || path.compare(start, length, L"..") == 0)
            return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

}  // namespace

bool InstalledListParser::Line(const char* begin, const char* end) {
    if (end > begin && end[-1] == '\r') --end;
    if (end > begin && end[-1] == '\\') --end;  // a folder's
    if (++lines_ > kListLineLimit || end == begin) return false;
    int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, begin, static_cast<int>(end - begin), nullptr, 0);
    if (length <= 0) return false;
    std::wstring path(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, begin, static_cast<int>(end - begin), path.data(),
                        length);
    if (!IsListEntry(path)) return false;
    paths_.push_back(std::move(path));
    return true;
}

bool InstalledListParser::Add(const char* bytes, size_t size) {
    if (refused_) return false;
    bytes_ += size;
    if (bytes_ > kListByteLimit) refused_ = true;
    const char* end = bytes + size;
    for (const char* at = bytes; !refused_ && at < end;) {
        const char* newline = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!newline) {
            partial_.append(at, end);
            break;
        }
        if (partial_.empty()) {
            refused_ = !Line(at, newline);
        } else {
            partial_.append(at, newline);
            refused_ = !Line(partial_.data(), partial_.data() + partial_.size());
            partial_.clear();
        }
        at = newline + 1;
    }
    if (refused_) paths_.clear();
    return !refused_;
}

bool InstalledListParser::Finish() {
    if (!refused_ && !partial_.empty()) refused_ = !Line(partial_.data(), partial_.data() + partial_.size());
    partial_.clear();
    if (refused_) paths_.clear();
    return !refused_;
}

InstalledList ReadInstalledList(const HeldFolder& folder) {
    InstalledList list;
    UniqueFile file;
    EntryIdentity identity;
    if (OpenEntryIn(folder, kInstalledListName, GENERIC_READ, file, identity) || identity.links != 1 ||
        (identity.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return list;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) > kListByteLimit)
        return list;
    InstalledListParser parser;
    ListHasher hasher;
    std::unique_ptr<char[]> piece(new char[64 * 1024]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), piece.get(), 64 * 1024, &got, nullptr)) return list;
        if (got == 0) break;
        hasher.Add(piece.get(), got);
        if (!parser.Add(piece.get(), got)) return list;
    }
    if (!parser.Finish() || !hasher.Finish(list.hash)) return list;
    list.present = true;
    list.paths = std::move(parser.Paths());
    return list;
}

bool IsProgramFile(const std::wstring& name) {
    static constexpr const wchar_t* kKinds[] = {L".EXE", L".DLL", L".OCX", L".CPL", L".SCR", L".SYS", L".DRV",
                                                L".COM", L".AX",  L".ACM", L".MUI", L".TSP", L".EFI"};
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || name.find(L'\\', dot) != std::wstring::npos) return false;
    std::wstring extension = NameKey(name.substr(dot));
    for (const wchar_t* kind : kKinds)
        if (extension == kind) return true;
    return false;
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

// A folder of the earlier installation that the carry-over enters, held, and its
// counterpart in the new one (held once it exists: made when a move needs it, in
// the counterpart of the folder above, `parent`); its name and its path below the
// installation folder as a key (empty for the folder itself).
struct CarryFolder {
    HeldFolder from, to;
    size_t parent = 0;
    std::wstring name, key;
    int writable = -1;  // whether others than administrators may write `from`: read once needed
};

// The counterpart of `folders[i]` in the new version `into`, made (inheriting its
// access list) when it is missing.
const HeldFolder& CounterpartOf(const std::deque<CarryFolder>& folders, size_t i, const HeldFolder& into) {
    return i == 0 ? into : folders[i].to;
}

bool MakeCounterpart(std::deque<CarryFolder>& folders, size_t i, const HeldFolder& into) {
    if (i == 0 || folders[i].to) return true;
    if (!MakeCounterpart(folders, folders[i].parent, into)) return false;
    const HeldFolder& above = CounterpartOf(folders, folders[i].parent, into);
    HeldFolder made;
    DWORD error = CreateFolderIn(above, folders[i].name, nullptr, made);
    if (error == ERROR_ALREADY_EXISTS) error = OpenFolderIn(above, folders[i].name, made);
    if (error) return false;
    folders[i].to = std::move(made);
    return true;
}

// Copies the file `name` of the held folder `from` (a file of one link, opened as
// itself for reading, sharing everything) to a new file of that name in the held
// folder `into`, with its times; a copy cut short goes again.
bool CopyIn(const HeldFolder& from, const std::wstring& name, const HeldFolder& into) {
    UniqueFile source, copy;
    EntryIdentity identity;
    if (OpenEntryIn(from, name, GENERIC_READ, source, identity) || identity.links != 1 ||
        (identity.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    FILETIME created{}, accessed{}, written{};
    if (!GetFileTime(source.get(), &created, &accessed, &written)) return false;
    if (CreateFileIn(into.Handle(), name, GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_NORMAL, copy)) return false;
    std::vector<char> piece(1 << 16);
    bool whole = true;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(source.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr))
            whole = false;
        if (!whole || got == 0) break;
        if (!WriteFile(copy.get(), piece.data(), got, &put, nullptr) || put != got) whole = false;
        if (!whole) break;
    }
    whole = whole && SetFileTime(copy.get(), &created, &accessed, &written);
    if (!whole) {
        DeleteOnClose(copy.get());
        return false;
    }
    copy.reset();
    return true;
}

// Moves into the new version every entry of the held earlier folder that the new
// version lacks and that the earlier list does not name (without a list: every
// entry the new version lacks), each opened as itself relative to its held folder
// and renamed relative to the held folder it goes to, one name at a time; enters a
// folder that both have, or that the list names, or that is the user's. Never
// carried, and added to `kept` (keys): a link or junction, what Wine resolves
// elsewhere, a file of more than one link, and a program file out of a folder that
// others than administrators may write. Every folder of both trees stays held
// until the walk ends.
void CarryOver(HeldFolder& earlier, const HeldFolder& into, const CarryRules& rules,
               std::vector<std::wstring>& kept) {
    std::deque<CarryFolder> folders;
    folders.push_back({});
    folders[0].from = std::move(earlier);
    const std::vector<std::wstring>* listed = rules.listed;
    const std::wstring markerName = kMarkerName, listName = kInstalledListName;  // the folder's own
    std::vector<size_t> level{0};
    while (!level.empty()) {
        if (rules.pacer) rules.pacer->Check();
        std::vector<HANDLE> handles;
        for (size_t i : level) handles.push_back(folders[i].from.Handle());
        std::vector<FolderListing> listings = ListHeldFolders(handles, rules.pacer);
        // Each entry judged by its names first; the folders to be entered are then
        // opened on a few threads (under Wine an opening's time is mostly the caller's
        // own), and the rest is done in order.
        struct Step {
            size_t in;  // the folder it lies in
            const FolderEntry* item;
            std::wstring key;
            bool folder, theNewVersions, listedHere;
            HeldFolder opened;  // a folder to be entered
        };
        std::vector<Step> steps;
        std::vector<size_t> entering;
        for (size_t n = 0; n < level.size(); ++n) {
            if (!listings[n].whole) continue;
            size_t i = level[n];
            if (rules.pacer) rules.pacer->Check();
            const HeldFolder& intoHere = CounterpartOf(folders, i, into);
            // The new version's names are known when it was installed just now (keys of
            // paths below its folder); what an earlier run installed is listed (keys of
            // names in its counterpart).
            VersionNames now;
            if (!rules.fresh && intoHere) {
                std::vector<FolderEntry> listing;
                ListHeld(intoHere.Handle(), listing);
                for (const FolderEntry& item : listing) {
                    now.paths.push_back(NameKey(item.name));
                    if (IsPlainFolder(item.attributes)) now.folders.push_back(now.paths.back());
                }
                SortKeys(now.paths);
                SortKeys(now.folders);
            }
            const VersionNames& names = rules.fresh ? *rules.fresh : now;
            const std::wstring& hereKey = folders[i].key;
            for (const FolderEntry& item : listings[n].entries) {
                if (hereKey.empty() && (SameName(item.name, markerName) || SameName(item.name, listName)))
                    continue;
                std::wstring nameKey = NameKey(item.name);
                std::wstring key = hereKey.empty() ? nameKey : JoinPath(hereKey, nameKey);
                bool folder = IsPlainFolder(item.attributes);
                const std::wstring& newKey = rules.fresh ? key : nameKey;
                bool theNewVersions = HasKey(names.paths, newKey);
                bool listedHere = listed && HasKey(*listed, key);
                if (theNewVersions && !(folder && HasKey(names.folders, newKey))) continue;
                if (!theNewVersions && listedHere && !folder) continue;  // dropped by the new version
                if (folder) entering.push_back(steps.size());
                steps.push_back({i, &item, std::move(key), folder, theNewVersions, listedHere, {}});
            }
        }
        ForEachOnThreads(
            entering.size(), 8,
            [&](size_t e) {
                Step& step = steps[entering[e]];
                OpenFolderIn(folders[step.in].from, step.item->name, step.opened);
            },
            rules.pacer);
        std::vector<size_t> next;
        for (Step& step : steps) {
            size_t i = step.in;
            const std::wstring& name = step.item->name;
            if (step.folder) {
                // Entered: both versions', the earlier one's, or the user's (whose
                // entries are judged one by one, never carried whole).
                if (!step.opened) {
                    if (!step.theNewVersions && !step.listedHere) kept.push_back(step.key);
                    continue;
                }
                CarryFolder sub;
                sub.from = std::move(step.opened);
                sub.parent = i;
                sub.name = name;
                sub.key = step.key;
                // Its counterpart is opened once a move needs it, or where what it holds
                // must be listed (the new version's names are not known).
                const HeldFolder& intoHere = CounterpartOf(folders, i, into);
                if (step.theNewVersions && intoHere && !rules.fresh) OpenFolderIn(intoHere, name, sub.to);
                folders.push_back(std::move(sub));
                next.push_back(folders.size() - 1);
                // A folder of the user's comes over even when it is empty.
                if (!step.theNewVersions && !step.listedHere)
                    MakeCounterpart(folders, folders.size() - 1, into);
                continue;
            }
            // The user's.
            UniqueFile entry;
            EntryIdentity identity;
            bool carried =
                OpenEntryIn(folders[i].from, name, DELETE | SYNCHRONIZE, entry, identity) == ERROR_SUCCESS &&
                !(identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && identity.links == 1;
            if (carried && IsProgramFile(name)) {
                if (folders[i].writable < 0)
                    folders[i].writable = !OnlyAdministratorsWrite(folders[i].from.Handle());
                carried = !folders[i].writable;
            }
            bool movable = carried;
            if (carried) carried = MakeCounterpart(folders, i, into);
            if (carried)
                carried = RenameIn(entry.get(), CounterpartOf(folders, i, into), name) == ERROR_SUCCESS;
            // One that another program holds without delete sharing cannot be moved;
            // reading is usually shared: a copy comes over, and the file itself
            // stays with the set-aside folder, which is kept (the holder may still
            // write it).
            entry.reset();
            if (!carried && !movable && !IsProgramFile(name) && MakeCounterpart(folders, i, into))
                CopyIn(folders[i].from, name, CounterpartOf(folders, i, into));
            if (!carried) kept.push_back(step.key);
        }
        level = std::move(next);
    }
    earlier = std::move(folders[0].from);
}

// Carries the user's files over from the held earlier folder set aside (with its
// record `record`) into the held target `into`, then removes it on a thread of its
// own, and its record with it. `list` is its list where it counts; `fresh`: the
// names of the version in the target, when it was installed just now. An earlier
// folder that keeps entries of the user's is left to the user (its record goes),
// with everything else in it removed; its final path then goes to `keptFolder`.
void FinishEarlier(HeldFolder earlier, const std::wstring& record, const HeldFolder& into,
                   const InstalledList& list, const VersionNames* fresh = nullptr, const Heartbeat& beat = {},
                   std::wstring* keptFolder = nullptr) {
    std::vector<std::wstring> listed;
    for (const std::wstring& path : list.paths) listed.push_back(NameKey(path));
    SortKeys(listed);
    HeartbeatPacer pacer(beat);
    std::vector<std::wstring> kept;
    CarryOver(earlier, into, {list.present ? &listed : nullptr, fresh, &pacer}, kept);
    if (kept.empty()) {
        RemoveInBackground(std::move(earlier), KeptToTheEnd(), record);
        return;
    }
    SortKeys(kept);
    DropRecord(record);
    if (keptFolder) *keptFolder = earlier.FinalPath();
    RemoveInBackground(std::move(earlier), {}, {}, std::move(kept));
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

DWORD RenameWithRetries(HANDLE entry, const HeldFolder& into, const std::wstring& name,
                        const Heartbeat& beat) {
    return WithRetries(beat, [&] { return RenameIn(entry, into, name); });
}

bool IsRefusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The earlier folder set aside: a refusal (a file inside still open) is tried again
// for up to SwapWaitMs, the heartbeat kept, `waiting` told once when the wait starts.
DWORD SetAsideWaiting(HANDLE earlier, const HeldFolder& into, const std::wstring& name, const Heartbeat& beat,
                      const FunctionRef<void()>& waiting) {
    DWORD start = GetTickCount();
    bool told = false;
    for (;;) {
        DWORD error = SeamRefusal(L"swap");
        if (!error) error = RenameIn(earlier, into, name);
        if (!IsRefusal(error) || GetTickCount() - start >= SwapWaitMs()) return error;
        if (!told && waiting) waiting();
        told = true;
        for (DWORD waited = 0; waited < kRenamePauseMs; waited += 25) {
            if (beat) beat();
            Sleep(25);
        }
    }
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

// Each file in the held `target` (shown as `shown`) among `paths` (below it), or
// without them every file a walk of the held folder finds (the user's too: one held
// would refuse the swap and the carry-over), opened for writing and deleting, which
// a running program's file and one held without sharing both refuse. Every file the
// walk finds is also registered with the Restart Manager, which names the programs
// that hold them, or map them, where it can: one it names refuses the swap as well.
UpdateFailure CheckNothingInUse(HeldFolder& target, const std::wstring& shown,
                                const std::vector<std::wstring>* paths, const Heartbeat& beat = {}) {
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

// The folder `shown` in use, as the swap's refusal tells it: what holds files in it,
// where the system names them.
UpdateFailure FolderInUse(const std::wstring& shown) {
    UpdateFailure failure(UpdateFailure::Kind::InUse);
    failure.path = shown;
    failure.files.push_back(shown);
    failure.programs = SeamPrograms();
    return failure;
}

// The surest check that the earlier folder `earlier` (held, named `name` in the held
// `parent`) can be swapped, before anything is written: opened again with the right
// to rename it (a program's current folder in it refuses that), renamed aside and
// straight back through that handle, and held again as it was. A refusal is told as
// the folder in use.
UpdateFailure TrySettingAside(const HeldFolder& parent, const std::wstring& name, const std::wstring& shown,
                              HeldFolder& earlier) {
    EntryIdentity held, now;
    if (!IdentityOf(earlier.Handle(), held)) return SystemFailure(shown, GetLastError());
    earlier.Release();
    HeldFolder renaming;
    DWORD error = OpenFolderIn(parent, name, renaming, DELETE | FILE_WRITE_ATTRIBUTES);
    if (!error && !IdentityOf(renaming.Handle(), now)) error = GetLastError();
    if (!error && (now.volume != held.volume || now.id != held.id)) error = kRedirectedError;
    std::wstring stem = SiblingStem(name);
    for (int i = 0; !error && i < kSiblingNames; ++i) {
        std::wstring sibling = SiblingName(stem, L"old", i);
        error = SeamRefusal(L"trial");
        if (!error) error = RenameIn(renaming.Handle(), parent, sibling);
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            error = ERROR_SUCCESS;
            continue;
        }
        if (error) break;
        if (DWORD back = RenameWithRetries(renaming.Handle(), parent, name, {})) {
            UpdateFailure failure = SystemFailure(shown, back);
            failure.earlierLost = true;
            failure.path = JoinPath(ParentOf(shown), sibling);
            return failure;
        }
        break;
    }
    renaming.Release();
    if (IsRefusal(error)) return FolderInUse(shown);
    if (!error) error = OpenFolderIn(parent, name, earlier);
    if (!error && !IdentityOf(earlier.Handle(), now)) error = GetLastError();
    if (!error && (now.volume != held.volume || now.id != held.id)) error = kRedirectedError;
    return error ? SystemFailure(shown, error) : UpdateFailure();
}

// The list of the held installation `folder` where it counts: where the installer's
// record names the folder (its volume, its file ID) and the list's hash, or where
// the folder lies in `parent`, a folder only administrators can write (no program
// of the user's can have written it there). Else absent.
InstalledList TrustedList(const HeldFolder& parent, const HeldFolder& folder, const FolderRecord* record) {
    InstalledList list = ReadInstalledList(folder);
    if (!list.present) return list;
    EntryIdentity identity;
    // (A set-aside folder's record names its list as the installation's did.)
    bool recorded = record && record->hasList && record->listHash == list.hash &&
                    IdentityOf(folder.Handle(), identity) && identity.volume == record->volume &&
                    identity.id == record->id;
    if (!recorded && !OnlyAdministratorsWrite(parent.Handle())) list = {};
    return list;
}

// The installer's record of the installation at `name` in the held `parent`, when it
// has one.
bool InstallationRecord(const HeldFolder& parent, const std::wstring& name, FolderRecord& record) {
    return ReadRecord(JoinPath(parent.FinalPath(), name), record) && record.role == FolderRole::Installation;
}

// What an earlier run left beside the target `name` in the held `parent` (the target
// shown as `target`): only folders that match their records are touched. `earlier`
// holds the target once it is there (renamed back, or as it was).
// True while the folder `sibling` in the held `parent` is a running installer's new
// folder: its marker, held by that installer sharing nothing, refuses any opening.
bool IsLive(const HeldFolder& parent, const std::wstring& sibling) {
    UniqueFile marker(
        CreateFileW(LongPath(JoinPath(JoinPath(parent.FinalPath(), sibling), kMarkerName)).c_str(),
                    FILE_READ_ATTRIBUTES | SYNCHRONIZE | GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !marker && GetLastError() == ERROR_SHARING_VIOLATION;
}

UpdateFailure RecoverIn(const HeldFolder& parent, const std::wstring& name, const std::wstring& target,
                        HeldFolder& earlier, const Heartbeat& beat = {}) {
    std::wstring targetFinal = JoinPath(parent.FinalPath(), name), stem = SiblingStem(name);
    struct Found {
        std::wstring path;
        FolderRecord record;
        HeldFolder folder;
    };
    std::vector<Found> news, olds;
    for (NamedRecord& named : RecordsIn(parent.FinalPath())) {
        std::wstring sibling = NameOf(named.finalPath);
        if (named.record.role == FolderRole::Installation || !SameName(named.record.target, targetFinal) ||
            !IsSiblingName(sibling, stem) || BeingRemoved(named.finalPath))
            continue;
        // Another installer's, in this session or another, that still runs: it holds
        // its marker open sharing nothing, so no one opens it. Left alone, with its
        // record. (The marker is opened only to be looked at; a link at its name
        // that led elsewhere could only make a folder look live, and leave it.)
        if (IsLive(parent, sibling)) continue;
        Found found{named.finalPath, {}, {}};
        if (!OpenRecordedFolder(parent, sibling, found.record, found.folder,
                                DELETE | FILE_WRITE_ATTRIBUTES)) {
            // The folder recorded is gone (whatever stands at its name now is not it).
            DropRecord(named.finalPath);
            continue;
        }
        (found.record.role == FolderRole::New ? news : olds).push_back(std::move(found));
    }
    DWORD error = OpenFolderIn(parent, name, earlier);
    size_t restored = 0;  // how many of them are back as the installation
    if (error == ERROR_FILE_NOT_FOUND && !olds.empty()) {
        // Ended between the two renames: the earlier installation comes back, renamed
        // through its handle within the held parent, and its record with it.
        Found& back = olds.front();
        if (DWORD renamed = RenameIn(back.folder.Handle(), parent, name))
            return SystemFailure(target, renamed);
        FolderRecord installation = back.record;
        installation.role = FolderRole::Installation;
        WriteRecord(targetFinal, installation);
        DropRecord(back.path);
        RemoveEntryIn(back.folder.Handle(), kMarkerName, false);
        back.folder.Release();
        restored = 1;
        error = OpenFolderIn(parent, name, earlier);
    }
    // Ended after the swap: the user's files come over and the rest goes.
    for (size_t i = restored; i < olds.size() && !error; ++i) {
        // The set-aside folder's list counts as its record says.
        InstalledList list = TrustedList(parent, olds[i].folder, &olds[i].record);
        FinishEarlier(std::move(olds[i].folder), olds[i].path, earlier, list, nullptr, beat);
    }
    for (Found& unfinished : news)
        RemoveInBackground(std::move(unfinished.folder), KeptToTheEnd(), unfinished.path);
    return {};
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

UpdateFailure RecoverLeftovers(const std::wstring& target) {
    if (IsDriveRoot(target) || ParentOf(target).empty()) return {};
    std::vector<HeldFolder> levels;
    if (HoldFolderPath(ParentOf(target), levels, nullptr, false)) return {};
    HeldFolder earlier;
    return RecoverIn(levels.back(), NameOf(target), target, earlier);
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
    if (hasEarlier_)
        if (UpdateFailure failure = TrySettingAside(above_.back(), name, target_, earlier_)) return failure;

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
        if (SameName(sibling, name)) continue;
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
    std::wstring name = NameOf(target_), stem = SiblingStem(name);
    std::wstring targetFinal = JoinPath(parent.FinalPath(), name);
    EntryIdentity earlierIdentity, newIdentity;
    std::wstring aside;  // the final path of the earlier folder set aside
    if (hasEarlier_) {
        // Marked and recorded before it is renamed, so that it is known for the
        // installer's once it has been set aside, whenever the process ends; the
        // marker goes in through the folder held, as what it is.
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
        if (!error && (earlierIdentity.volume != held.volume || earlierIdentity.id != held.id))
            error = kRedirectedError;
        RecordToken token = NewRecordToken();
        if (!error) {
            RemoveEntryIn(earlier_.Handle(), kMarkerName, false);
            error = WriteMarker(earlier_, FolderRole::SetAside, name, token);
        }
        FolderRecord record;
        record.role = FolderRole::SetAside;
        record.volume = earlierIdentity.volume;
        record.id = earlierIdentity.id;
        record.token = token;
        record.hasList = earlierList_.present;
        record.listHash = earlierList_.hash;
        record.target = targetFinal;
        for (int i = 0; !error && aside.empty() && i < kSiblingNames; ++i) {
            std::wstring sibling = SiblingName(stem, L"old", i);
            std::wstring candidate = JoinPath(parent.FinalPath(), sibling);
            error = WriteRecord(candidate, record);
            if (!error) error = SetAsideWaiting(earlier_.Handle(), parent, sibling, beat, waiting);
            if (!error) aside = candidate;
            if (error) DropRecord(candidate);
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) error = ERROR_SUCCESS;
        }
        if (!error && aside.empty()) error = ERROR_ALREADY_EXISTS;
        if (error) {
            if (earlier_) RemoveEntryIn(earlier_.Handle(), kMarkerName, false);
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
