#include "base/Threads.h"

#include <windows.h>

namespace {

struct ThreadWork {
    size_t count = 0;
    const FunctionRef<void(size_t)>* work = nullptr;
    volatile LONG next = 0;
};

DWORD WINAPI DoSome(void* context) {
    auto* pool = static_cast<ThreadWork*>(context);
    for (;;) {
        LONG i = InterlockedIncrement(&pool->next) - 1;
        if (i >= static_cast<LONG>(pool->count)) return 0;
        (*pool->work)(static_cast<size_t>(i));
    }
}

}  // namespace

void ForEachOnThreads(size_t count, size_t perThread, const FunctionRef<void(size_t)>& work,
                      HeartbeatPacer* pacer) {
    constexpr size_t kThreads = 4;
    ThreadWork pool{count, &work, 0};
    HANDLE threads[kThreads] = {};
    DWORD started = 0;
    while (started < kThreads && count > perThread && started * perThread < count) {
        threads[started] =
            CreateThread(nullptr, 64 * 1024, DoSome, &pool, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!threads[started]) break;
        ++started;
    }
    if (started == 0) DoSome(&pool);
    while (started && WaitForMultipleObjects(started, threads, TRUE, 25) == WAIT_TIMEOUT)
        if (pacer) pacer->Check();
    for (DWORD i = 0; i < started; ++i) CloseHandle(threads[i]);
}
