// Every allocation of the program comes from the process heap (base/Memory.cpp).
#pragma once

#include <cstddef>

// A block of `size` bytes from the process heap, for texts and for every `new` of
// the program; a refusal is reported as the runtime error, so the result is never
// null.
void* AllocateBlock(size_t size);

// The message of a failed allocation, "分配 N 字节内存失败!".
using AllocationFailureMessage = char[64];
void FormatAllocationFailure(size_t size, AllocationFailureMessage& out);
