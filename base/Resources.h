// The executable's own RCDATA resources (form data, payload, pictures), where they
// lie in the mapped image: nothing is copied.
#pragma once

#include <cstdint>
#include <span>

// The bytes of the named RCDATA resource; empty when there is none.
std::span<const uint8_t> ResourceBytes(const char* name);
