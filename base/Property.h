// Property values and indexes: 0 to 7 are common to every control (left, top, width,
// height, tag text, visible, disabled, mouse pointer), from 8 on the kind's own
// properties in their fixed order (each kind's header). The runtime reads and writes
// them by window and control name (app/WindowProperty.h).
#pragma once

#include "base/Text.h"

#include <cstdint>
#include <variant>

// What a read gives: nothing (an unknown index), an integer, a logical, or a new text.
using PropertyValue = std::variant<std::monostate, int32_t, bool, Text>;
// What a write takes; a text is copied into the control at once.
using PropertyInput = std::variant<int32_t, bool, const char*>;

enum CommonProperty : int {
    kPropLeft = 0,
    kPropTop = 1,
    kPropWidth = 2,
    kPropHeight = 3,
    kPropTag = 4,
    kPropVisible = 5,
    kPropDisabled = 6,
    kPropPointer = 7,
    kFirstOwnProperty = 8,
};

// Mouse pointers of property 7.
enum Pointer : int32_t { kPointerDefault = 0, kPointerArrow = 1, kPointerHand = 2, kPointerIBeam = 3 };

// Helpers for the common conversions of a read or a written value.
int32_t AsInt(const PropertyValue& value);
int32_t AsInt(const PropertyInput& value);
bool AsBool(const PropertyInput& value);
const char* AsText(const PropertyInput& value);
