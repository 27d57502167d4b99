// Work spread over a few threads of its own while the caller waits, its heartbeat
// kept.
#pragma once

#include "base/FunctionRef.h"
#include "base/Heartbeat.h"

#include <cstddef>

// Calls `work` with every index below `count`, on up to four threads of their own
// when there are more than `perThread` items for each (else on the calling thread);
// the caller waits, its `pacer` checked every 25 ms. Under Wine most of an
// opening's or a listing's time is the caller's own (each name looked up), so a few
// threads take a fraction of the time.
void ForEachOnThreads(size_t count, size_t perThread, const FunctionRef<void(size_t)>& work,
                      HeartbeatPacer* pacer = nullptr);
