// The swap's renames: the trial of setting the earlier folder aside and back before
// anything is written, and the renames at the swap, each tried again while the
// system refuses it for a moment (a virus scanner, an indexer) or, for the earlier
// folder, while a file inside stays open, the heartbeat kept meanwhile.
#pragma once

#include "base/Folder.h"
#include "base/FunctionRef.h"
#include "base/Heartbeat.h"
#include "update/Failure.h"
#include "update/Record.h"

#include <windows.h>

#include <string>

// A refusal that may pass: access denied, a sharing or a lock violation.
bool IsRefusal(DWORD error);
// After a refusal that may pass, a pause (the heartbeat kept); true while tries are
// left.
bool PausedForRetry(DWORD error, int& tries, const Heartbeat& beat);
// `attempt` tried until it succeeds, fails otherwise, or no tries are left.
template <typename Try>
DWORD WithRetries(const Heartbeat& beat, Try attempt) {
    DWORD error;
    int tries = 0;
    do error = attempt();
    while (PausedForRetry(error, tries, beat));
    return error;
}
// RenameIn, tried again as above.
DWORD RenameWithRetries(HANDLE entry, const HeldFolder& into, const std::wstring& name,
                        const Heartbeat& beat);

// The earlier folder set aside: a refusal (a file inside still open) is tried again
// for up to SwapWaitMs, the heartbeat kept, `waiting` told once when the wait starts.
DWORD SetAsideWaiting(HANDLE earlier, const HeldFolder& into, const std::wstring& name, const Heartbeat& beat,
                      const FunctionRef<void()>& waiting);

// Sets the held `folder` (named `name` in the held `parent`, opened with the right to
// rename it) aside under the first free sibling name, renamed by `rename`: marked and
// recorded first (`record` names its identity, list and target), so that it is known
// for the installer's once aside, whenever the process ends. A name that carries a
// record is another folder's and is skipped. `aside`: the final path it took; empty,
// the marker removed again, when it was not set aside (an error, or no name free).
DWORD SetAsideRecorded(const HeldFolder& folder, const HeldFolder& parent, const std::wstring& name,
                       FolderRecord record, const FunctionRef<DWORD(const std::wstring&)>& rename,
                       std::wstring& aside);

// The surest check that the earlier folder `earlier` (held, named `name` in the held
// `parent`) can be swapped, before anything of the new version is written: opened
// again with the right to rename it (a program's current folder in it refuses that),
// renamed aside and straight back through that handle, and held again as it was. A
// refusal is told as the folder in use. For the moment it lies aside it is marked and
// recorded as set aside (`record` gives its list and target), as at the swap: a way
// back refused, or the process ended, leaves it for the next start to put back.
UpdateFailure TrySettingAside(const HeldFolder& parent, const std::wstring& name, const std::wstring& shown,
                              HeldFolder& earlier, FolderRecord record);
