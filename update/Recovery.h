// What an earlier run left beside the target, undone or finished before anything
// else: a new folder that was never swapped in is removed; an earlier folder renamed
// aside is renamed back when the target is missing, and otherwise the user's files
// in it are carried over and it is removed. Only folders that match the installer's
// record (Record.h) are touched, and none that a running installer holds.
#pragma once

#include "base/Folder.h"
#include "base/Heartbeat.h"
#include "update/Failure.h"

#include <string>

// The recovery beside `target` (a full path), at start-up.
UpdateFailure RecoverLeftovers(const std::wstring& target);
// The same beside the target `name` in the held `parent` (the target shown as
// `target`), at the click: `earlier` holds the target once it is there (renamed
// back, or as it was).
UpdateFailure RecoverIn(const HeldFolder& parent, const std::wstring& name, const std::wstring& target,
                        HeldFolder& earlier, const Heartbeat& beat = {});
