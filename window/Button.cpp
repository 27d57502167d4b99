/*
 * Wraps the platform's button: the constructor sets up the font, Create makes the window and
 * applies it, and a click reflected back to the control is raised on the form.
 */
#include "window/Button.h"

const KindInfo Button::kKind{"Button", kMembers, MakeControl<Button>};

Button::Button(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    FontOf(ParseFont(desc.settings.Find(kFont)));
}

bool Button::Create(HWND parent) {
    DWORD style = BS_CENTER | BS_VCENTER;
    style |= desc_.settings.Flag(kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (!CreateStandardWindow(L"BUTTON", parent, style, 0, desc_.settings.String(kCaption))) return false;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_), FALSE);
    return true;
}

// The notification code is the high word of wParam. Other messages return no value, which marks
// them as not handled here.
std::optional<LRESULT> Button::OnReflected(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        form_.Raise(this, kEventClick);
        return 0;
    }
    return std::nullopt;
}

PropertyValue Button::ReadOwn(int index) const {
    if (index != kCaption) return {};
    return ReadWindowText();
}

void Button::WriteOwn(int index, const PropertyInput& value) {
    if (index == kCaption) WriteWindowText(AsText(value));
}
