// Property access by window, control name and index, for the handlers: the common
// properties and each kind's own (base/Property.h, the kinds' headers).
#pragma once

#include "base/Property.h"

class Form;

PropertyValue ReadProperty(Form* window, const char* control, int index);
void WriteProperty(Form* window, const char* control, int index, PropertyInput value);
