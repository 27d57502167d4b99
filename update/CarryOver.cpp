#include "update/CarryOver.h"

#include "base/AccessList.h"
#include "base/Path.h"
#include "base/Threads.h"
#include "update/Record.h"
#include "update/Removal.h"

#include <deque>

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

namespace {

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

}  // namespace

void FinishEarlier(HeldFolder earlier, const std::wstring& record, const HeldFolder& into,
                   const InstalledList& list, const VersionNames* fresh, const Heartbeat& beat,
                   std::wstring* keptFolder) {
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
