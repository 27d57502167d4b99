#include "extract/HeldTree.h"

#include "base/Text.h"

#include <algorithm>

bool HeldTree::HoldTarget(const char* targetFolder, ExtractFailure& failure) {
    prefix_ = TextOrEmpty(targetFolder);
    if (!EndsWithBackslash(prefix_.c_str())) prefix_ += '\\';
    std::wstring given = WideFromGbk(prefix_.c_str());
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        failure = {TextOrEmpty(targetFolder), length ? ERROR_FILENAME_EXCED_RANGE : GetLastError()};
        return false;
    }
    std::wstring failedLevel;
    if (DWORD error = HoldFolderPath(full, levels_, &failedLevel)) {
        failure = {GbkFromWide(failedLevel).text.get(), error};
        return false;
    }
    target_ = levels_.size() - 1;
    targetFinal_ = levels_[target_].FinalPath();
    return true;
}

bool HeldTree::HoldFolder(const std::string& path, ExtractFailure& failure, FolderWatch* watch) {
    std::string folder = path;
    if (!EndsWithBackslash(folder.c_str())) folder += '\\';
    if (folder.size() <= prefix_.size()) return true;
    size_t parent = target_;
    for (const char* p = folder.c_str() + prefix_.size(); *p; p = NextChar(p)) {
        if (*p != '\\') continue;
        std::string_view name(folder.c_str(), static_cast<size_t>(p - folder.c_str()));
        auto known = Find(name);
        if (Found(known, name)) {
            parent = *known;
            continue;
        }
        std::string level(name);
        std::wstring wide = WideFromGbk(level.c_str());
        HeldFolder opened;
        DWORD error = ERROR_ALREADY_EXISTS;
        if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
            if (watch && !watch->Before(level, wide)) return false;
            // Made in the level above through its handle, wherever that now lies.
            error = CreateFolderIn(levels_[parent], NameOf(wide), nullptr, opened);
            if (!error && watch) watch->Made(level);
        }
        // One that stands there (or that another process made since) is opened
        // as what it is.
        if (error == ERROR_ALREADY_EXISTS) error = OpenFolderLevel(wide, &levels_[parent], opened);
        if (error) {
            failure = {level, error};
            return false;
        }
        parent = levels_.size();
        held_.insert(known, parent);  // nothing changed held_ since it was looked up
        names_.push_back(std::move(level));
        levels_.push_back(std::move(opened));
    }
    return true;
}

HANDLE HeldTree::FolderOf(const std::string& path) const {
    const char* last = FindLastBackslash(path.c_str());
    if (!last) return nullptr;
    std::string_view folder(path.c_str(), static_cast<size_t>(last - path.c_str()));
    if (folder.size() + 1 == prefix_.size() && prefix_.compare(0, folder.size(), folder) == 0)
        return levels_[target_].Handle();
    auto known = Find(folder);
    return Found(known, folder) ? levels_[*known].Handle() : nullptr;
}

void HeldTree::Forget(const std::string& level) {
    auto known = Find(level);
    if (!Found(known, level)) return;
    levels_[*known].Release();
    held_.erase(known);
}
