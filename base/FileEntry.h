// Whatever stands at a path, removed by its name: the installer runs with
// administrator rights in folders that others may write, where a name may have been
// planted as a hard link, a symbolic link or a junction to a file elsewhere. Writing
// to such a name would write that other file; removing the name never touches it.
#pragma once

#include "base/Folder.h"

#include <windows.h>

#include <string>

// Removes the entry at `path` (a file, a hard link, an empty folder, or a link or
// junction itself, never its target). ERROR_SUCCESS when it is gone or nothing was
// there; the system's error otherwise (a folder with files, a file held open or
// read-only). An entry with any of `refusedAttributes` is left and refused with
// ERROR_ACCESS_DENIED. With `within`, the entry must lie directly in that folder
// under its own name (its final path the folder's plus its name): an entry that
// the system resolves anywhere else (a link Wine follows, an object-manager link on
// Windows) is left and refused with kRedirectedError.
DWORD RemoveEntry(const std::wstring& path, DWORD refusedAttributes = 0, const HeldFolder* within = nullptr);
