// The installer's record of what it made itself: the folders it makes or sets aside
// beside a target and the installations it leaves. A folder beside the target, its
// marker and an installation's list can be made by any program of the user wherever
// the target's parent lets users write; the record lies where only administrators
// can write (a key under HKLM), so only what it names steers the installer. A
// folder is named by its final path, its volume's serial number and its file ID,
// and holds a random value of its record's in its marker (a file ID alone may be
// given again to a folder made after the first is deleted).
#pragma once

#include "base/Folder.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The installer's marker file in a folder of its own: a note for people, and the
// record's random value.
inline constexpr wchar_t kMarkerName[] = L"orvik-setup.marker";

enum class FolderRole : uint32_t {
    New = 1,           // a new version extracted beside the target, not yet swapped in
    SetAside = 2,      // an earlier installation renamed aside
    Installation = 3,  // an installation the installer left (its list's hash recorded)
};

using RecordToken = std::array<uint8_t, 16>;
using ListHash = std::array<uint8_t, 32>;

struct FolderRecord {
    FolderRole role = FolderRole::New;
    DWORD volume = 0;
    uint64_t id = 0;
    RecordToken token{};  // New and SetAside: the value in the folder's marker
    bool hasList = false;
    ListHash listHash{};  // the installation's list, when it was one of the installer's
    std::wstring target;  // the final path of the target it belongs to
};

// A text as UTF-8, as the installer's own files (the marker, the list) hold it.
std::string Utf8(const std::wstring& text);

// A new random value for a record.
RecordToken NewRecordToken();

// The record of the folder at the final path `finalPath`, written, read and dropped.
DWORD WriteRecord(const std::wstring& finalPath, const FolderRecord& record);
bool ReadRecord(const std::wstring& finalPath, FolderRecord& out);
// Whether a record stands at `finalPath`: the name is then another folder's (one left
// for a later start, one being removed, or one gone whose record goes last), never
// taken over for a folder of this run.
bool IsRecorded(const std::wstring& finalPath);
void DropRecord(const std::wstring& finalPath);

// Every record of a folder that lies directly in the folder of the final path
// `parentFinal`: the folders' final paths and their records.
struct NamedRecord {
    std::wstring finalPath;
    FolderRecord record;
};
std::vector<NamedRecord> RecordsIn(const std::wstring& parentFinal);

// The marker of a New or SetAside folder, made new in the held `folder`: the role and
// the target's name for people, and the record's value.
DWORD WriteMarker(const HeldFolder& folder, FolderRole role, const std::wstring& targetName,
                  const RecordToken& token);

// A file of the installer's own (the marker, the list), made new in the held
// `folder` through its handle: nothing planted at the name, and no folder swapped
// for a link, can send the bytes elsewhere.
DWORD WriteNewFileIn(const HeldFolder& folder, const wchar_t* name, const std::string& bytes);

// The folder `name` in the held `parent`, when it is the one its record names: opened
// as itself (no reparse point, found in `parent` under that name) and held in
// `folder` with `access`, on the volume and with the file ID recorded, holding the
// recorded value in its marker (for an Installation, which has none, the list is
// checked by its hash). False with nothing held otherwise, a folder without a record
// included.
bool OpenRecordedFolder(const HeldFolder& parent, const std::wstring& name, FolderRecord& record,
                        HeldFolder& folder, DWORD access = 0);

// The SHA-256 of bytes given in pieces, computed here: the system's providers would
// load several libraries into the installer for this one hash (over 3 MB of working
// set under Wine).
class ListHasher {
   public:
    ListHasher();
    void Add(const void* bytes, size_t size);
    // The hash of everything added; the hasher is spent then. False only when more
    // than 2^61 bytes were added.
    bool Finish(ListHash& out);

   private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint8_t pending_[64];
    size_t used_ = 0;      // bytes in pending_
    uint64_t length_ = 0;  // bytes added
};
