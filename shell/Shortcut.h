// Writing a shell link (.lnk) through the shell link object.
#pragma once

#include <string>

// The optional texts are omitted when null. ".lnk" is appended when the whole name
// holds no "."; a bare name lands in the current directory. True only when saved.
bool CreateShortcut(const char* fileName, const char* targetPath, const char* description = nullptr,
                    const char* arguments = nullptr, const char* workingFolder = nullptr);

// The name completion alone: false when the completed name would not fit in 260
// bytes with its terminator.
bool CompleteShortcutName(const char* fileName, char (&out)[260]);

// The same in a folder given as the system names it (UTF-16, so that a folder whose
// name GBK cannot hold, a user name with "ñ" say, is still reached): `fileName`
// completed, in `folder`. When the file could not be written, the last error says
// why (a folder at its name, a folder that cannot be written, ...).
bool CreateShortcutIn(const std::wstring& folder, const char* fileName, const char* targetPath,
                      const char* description = nullptr);
