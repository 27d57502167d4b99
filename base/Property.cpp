/*
 * Reads a property variant as one plain type, falling back to 0, false or an empty text when it
 * holds another kind.
 */
#include "base/Property.h"

int32_t AsInt(const PropertyValue& value) {
    if (auto* n = std::get_if<int32_t>(&value)) return *n;
    if (auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    return 0;
}

int32_t AsInt(const PropertyInput& value) {
    if (auto* n = std::get_if<int32_t>(&value)) return *n;
    if (auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    return 0;
}

bool AsBool(const PropertyInput& value) {
    // Any nonzero integer counts as true.
    return AsInt(value) != 0;
}

const char* AsText(const PropertyInput& value) {
    auto* t = std::get_if<const char*>(&value);
    return t ? TextOrEmpty(*t) : "";
}
