// Long work (writing the staging file, extracting the archive) runs inside a handler,
// while the message loop waits. It calls its caller back every few tens of
// milliseconds, so that a window waiting for it can still answer the system.
#pragma once

#include <windows.h>

#include "base/FunctionRef.h"

using Heartbeat = FunctionRef<void()>;

// Calls the heartbeat from work that checks it often: at most once every 50 ms,
// well inside the 100 ms within which a window should answer.
class HeartbeatPacer {
   public:
    explicit HeartbeatPacer(const Heartbeat& beat) : beat_(beat), last_(GetTickCount()) {}
    void Check() {
        if (!beat_) return;
        DWORD now = GetTickCount();
        if (now - last_ < kIntervalMs) return;
        last_ = now;
        beat_();
    }

   private:
    static constexpr DWORD kIntervalMs = 50;
    Heartbeat beat_;
    DWORD last_;
};
