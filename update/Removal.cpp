#include "update/Removal.h"

#include "update/Record.h"

#include <memory>

namespace {

struct Removal {
    HeldFolder folder;
    LastNames last;
    std::wstring record;
    std::vector<std::wstring> keep;
};

DWORD WINAPI RemovalThread(void* parameter) {
    std::unique_ptr<Removal> removal(static_cast<Removal*>(parameter));
    std::vector<std::wstring> left;
    std::wstring shown = removal->folder.FinalPath();
    bool gone = RemoveHeldTree(removal->folder, shown, removal->last, left,
                               removal->keep.empty() ? nullptr : &removal->keep);
    if (gone && !removal->record.empty()) DropRecord(removal->record);
    return 0;
}

// Only the UI thread starts and waits for removals.
// The removals started so far: the folder's final path and its thread.
struct Running {
    std::wstring folder;
    UniqueKernelHandle thread;
};
std::vector<Running>& Removals() {
    static std::vector<Running> removals;
    return removals;
}

}  // namespace

bool BeingRemoved(const std::wstring& finalPath) {
    for (const Running& r : Removals())
        if (SameName(r.folder, finalPath) && WaitForSingleObject(r.thread.get(), 0) == WAIT_TIMEOUT)
            return true;
    return false;
}

void RemoveInBackground(HeldFolder folder, LastNames last, std::wstring record,
                        std::vector<std::wstring> keep) {
    if (!folder) return;
    std::wstring finalPath = folder.FinalPath();
    auto* removal = new Removal{std::move(folder), std::move(last), std::move(record), std::move(keep)};
    UniqueKernelHandle thread(CreateThread(nullptr, 0, RemovalThread, removal, 0, nullptr));
    if (!thread) {
        // No thread to be had: removed here and now.
        RemovalThread(removal);
        return;
    }
    Removals().push_back({std::move(finalPath), std::move(thread)});
}

void WaitForBackgroundRemovals() {
    for (Running& r : Removals()) WaitForSingleObject(r.thread.get(), INFINITE);
    Removals().clear();
}
