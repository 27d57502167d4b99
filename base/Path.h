// Paths as texts: their parts, how the file system compares names, and the form a
// path takes past MAX_PATH. Nothing here opens anything.
#pragma once

#include <string>

// The parts of a full path: "C:\\a\\b" has the parent "C:\\a" and the name "b"; "C:\\a"
// has the parent "C:\\"; a drive root has no parent. A name is what follows the last
// separator ("\\" or "/").
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
std::wstring ParentOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);
// The same names compared as the file system compares them (case-insensitively).
bool SameName(const std::wstring& a, const std::wstring& b);
// A name or relative path as a key that compares as the file system does.
std::wstring NameKey(const std::wstring& name);

// The length of the root of an absolute path: "C:\" (3) or "\\server\share\" (the
// whole path when it ends at the share); 0 when the path is not absolute.
size_t RootLength(const std::wstring& path);
// True for a path that names its drive and starts at its root ("C:\...") or names a
// share ("\\server\share", "\\server\share\..."); false for a relative one ("rel",
// " "), one relative to a drive's current folder ("C:rel") or to the current drive
// ("\rooted").
bool IsAbsoluteFolderPath(const std::wstring& path);

// True when `finalPath` is `folderFinal` itself or lies below it; both as
// FinalPathOf gives them, compared without regard to case.
bool LiesInside(const std::wstring& finalPath, const std::wstring& folderFinal);

// `path` (a full path) in the form the system takes past MAX_PATH.
std::wstring LongPath(const std::wstring& path);
