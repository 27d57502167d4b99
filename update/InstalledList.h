// An installation's list of what it installed, inside it: written by the installer
// at the swap, read as data from whoever could have written it, and trusted only
// where the installer's record names it or only administrators could have put it
// there.
#pragma once

#include "base/Folder.h"
#include "update/Names.h"
#include "update/Record.h"

#include <cstdint>
#include <string>
#include <vector>

// The installer's list of what an installation installed, inside it.
inline constexpr wchar_t kInstalledListName[] = L"installed.lst";
// The most a list may hold; a longer one is not the installer's and counts as absent.
inline constexpr size_t kListLineLimit = 200000;
inline constexpr uint64_t kListByteLimit = 16ull << 20;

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

// The list of `entries` made new in the held `folder`; its hash in `hash`.
DWORD WriteInstalledList(const HeldFolder& folder, const std::vector<VersionEntry>& entries, ListHash& hash);

// The list of the held installation `folder` where it counts: where the installer's
// record names the folder (its volume, its file ID) and the list's hash, or where
// the folder lies in `parent`, a folder only administrators can write (no program
// of the user's can have written it there). Else absent.
InstalledList TrustedList(const HeldFolder& parent, const HeldFolder& folder, const FolderRecord* record);
// The installer's record of the installation at `name` in the held `parent`, when it
// has one.
bool InstallationRecord(const HeldFolder& parent, const std::wstring& name, FolderRecord& record);

// What a folder of the installer's keeps until everything else in it is gone: the
// list of what the earlier version installed (what is left of it, without the list,
// would be taken for the user's), then the marker.
LastNames KeptToTheEnd();
