/*
 * Looks the control up by name on each call and forwards the read or write to it.
 */
#include "app/WindowProperty.h"

#include "window/Control.h"
#include "window/Form.h"

PropertyValue ReadProperty(Form* window, const char* control, int index) {
    Control* c = window ? window->Find(control) : nullptr;
    return c ? c->Read(index) : PropertyValue{};
}

void WriteProperty(Form* window, const char* control, int index, PropertyInput value) {
    // When `window` is null or Find yields null, the write is dropped and the caller is not told.
    if (Control* c = window ? window->Find(control) : nullptr) c->Write(index, value);
}
