// Folders of the installer's removed on threads of their own, each as RemoveHeldTree
// removes it, and its record with it once it is gone; what is left is left for the
// next start.
#pragma once

#include "base/Folder.h"

#include <string>
#include <vector>

// Removes a held folder as RemoveHeldTree does on a thread of its own; what is left is left for
// the next start. Once the folder is gone, its record `record` goes too.
void RemoveInBackground(HeldFolder folder, LastNames last, std::wstring record,
                        std::vector<std::wstring> keep = {});
// True while a removal of the folder of the final path `finalPath` started here runs.
bool BeingRemoved(const std::wstring& finalPath);
// Waits until every removal started so far has ended.
void WaitForBackgroundRemovals();
