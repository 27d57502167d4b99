// Every allocation of the program comes from the process heap through these, so a
// refused one ends in the runtime error box with its size ("分配 N 字节内存失败!",
// exit code -1), as a refused text block does, never in a silent abort.
#include "base/Memory.h"

#include "base/Format.h"
#include "base/RuntimeError.h"

#include <windows.h>

#include <new>

void FormatAllocationFailure(size_t size, AllocationFailureMessage& out) {
    DecimalText number;
    FormatDecimal(static_cast<int64_t>(size), number);
    out[0] = '\0';
    AppendText(out, sizeof out, "分配 ");
    AppendText(out, sizeof out, number);
    AppendText(out, sizeof out, " 字节内存失败!");
}

void* AllocateBlock(size_t size) {
    void* block = size < 0x7FFFFFFF ? HeapAlloc(GetProcessHeap(), 0, size ? size : 1) : nullptr;
    if (!block) {
        // Built on the stack: the heap has just refused us.
        AllocationFailureMessage message;
        FormatAllocationFailure(size, message);
        ReportRuntimeError(message, 0);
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
