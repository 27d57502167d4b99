// The executable's own RCDATA resources (form data, payload, pictures), where they
// lie in the mapped image: nothing is copied.
#pragma once

#include <cstdint>
#include <span>

// The bytes of the named RCDATA resource; empty when there is none.
std::span<const uint8_t> ResourceBytes(const char* name);

// Where the named RCDATA resource lies in the executable file: its offset from the
// file's start (from the image's section headers) and its size. False when there is
// none or when no section holds it whole in the file.
bool ResourceFileRange(const char* name, uint64_t& offset, uint32_t& size);
