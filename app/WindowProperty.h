// Property access by window, control name and index, for the handlers: the common
// properties and each kind's own (base/Property.h, the kinds' headers).
#pragma once

#include "base/Property.h"

#include <string_view>

class Form;

PropertyValue ReadProperty(Form* window, std::string_view control, int index);
void WriteProperty(Form* window, std::string_view control, int index, PropertyInput value);
