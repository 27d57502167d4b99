// What the process knows of itself: its program directory (the folder that holds
// the running executable, without a trailing backslash; "C:" at a drive root), set
// once at start-up. It is kept as the system names it (UTF-16): a folder whose name
// GBK cannot hold is still the folder the installer stages into.
#pragma once

#include <string>

const std::wstring& ProgramDirectoryWide();
// The same in GBK, for texts shown and handed to handlers ("?" where GBK has no
// character).
const std::string& ProgramDirectory();
void SetProgramDirectory(std::wstring directory);

// Holds the program directory open from start-up to the end of the process (given as
// the system names it): no other process can rename or delete it meanwhile, so the
// staging file is made in the folder the installer was started from. False when it
// cannot be opened as itself.
bool HoldProgramFolder(const std::wstring& directory);
