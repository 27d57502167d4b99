// The update's failures, as each of its rooms tells them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Why an installation did not go ahead, or did not finish. Unless `earlierLost`
// says otherwise, the earlier installation (if there is one) is as it was.
struct UpdateFailure {
    enum class Kind {
        None,
        System,              // `path` could not be made, renamed or read: the system's `error`
        PathTooLong,         // `path`, the longest output path, is longer than the system allows
        NoRoom,              // the drive of `path` has `available` bytes, the new version needs `needed`
        InUse,               // `files` are held open, by `programs` where the system names them
        TrailingSpaceOrDot,  // the target's part that ends `path` ends in a space or a dot
    };
    // Provided, not defaulted: a failure made as "{}" is then not zero-filled first.
    UpdateFailure() {}
    explicit UpdateFailure(Kind k) : kind(k) {}
    Kind kind = Kind::None;
    std::wstring path;
    DWORD error = 0;
    uint64_t needed = 0, available = 0;
    std::vector<std::wstring> files, programs;
    // The swap failed half-way and the earlier folder could not be put back: it lies
    // at `path`.
    bool earlierLost = false;
    // The earlier folder stayed in use through the swap's wait: the new version is
    // still whole beside it, and Complete may try the swap again (Abandon gives up).
    bool canRetry = false;
    explicit operator bool() const { return kind != Kind::None; }
};

// The system's `error` at `path`.
UpdateFailure SystemFailure(const std::wstring& path, DWORD error);
