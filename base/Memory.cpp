// Every allocation of the program comes from the process heap through these, so a
// refused one ends in the runtime error box with its size ("分配 N 字节内存失败!",
// exit code -1), as a refused text block does, never in a silent abort.
#include "base/RuntimeError.h"
#include "base/Text.h"

#include <windows.h>

#include <new>

void* AllocateBlock(size_t size) {
    void* block = size < 0x7FFFFFFF ? HeapAlloc(GetProcessHeap(), 0, size ? size : 1) : nullptr;
    if (!block) {
        // Built on the stack: the heap has just refused us.
        AllocationFailureMessage message;
        FormatAllocationFailure(size, message);
        ReportAllocationFailure(message);
    }
    return block;
}

namespace {

void Release(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

}  // namespace

void* operator new(size_t size) {
    return AllocateBlock(size);
}
void* operator new[](size_t size) {
    return AllocateBlock(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return AllocateBlock(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return AllocateBlock(size);
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
