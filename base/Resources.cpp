#include "base/Resources.h"

#include <windows.h>

#include <algorithm>

std::span<const uint8_t> ResourceBytes(const char* name) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name, RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
    auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!bytes) return {};
    return {bytes, SizeofResource(module, resource)};
}

bool ResourceFileRange(const char* name, uint64_t& offset, uint32_t& size) {
    std::span<const uint8_t> bytes = ResourceBytes(name);
    if (bytes.empty()) return false;
    // The headers lie at the image's start; the resource's address in the image is
    // a relative one, which the section that holds it maps to a file offset.
    auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    uint64_t rva = static_cast<uint64_t>(bytes.data() - base);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        uint64_t start = section->VirtualAddress;
        // Only the bytes the file holds: past SizeOfRawData the image is zeros.
        uint64_t inFile = std::min<uint64_t>(section->SizeOfRawData, section->Misc.VirtualSize);
        if (rva < start || rva + bytes.size() > start + inFile) continue;
        offset = section->PointerToRawData + (rva - start);
        size = static_cast<uint32_t>(bytes.size());
        return true;
    }
    return false;
}
