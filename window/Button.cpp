#include "window/Button.h"

#include "window/Form.h"

namespace {

// The settings a Button takes in the form data.
constexpr FormKey kButtonKeys[] = {
    {"text", 't'},
    {"font", 'f'},
    {"default", 'b'},
};

}  // namespace

const KindInfo Button::kKind{"Button", kButtonKeys, MakeControl<Button>};

Button::Button(Form& form, const ControlDesc& desc) : Control(form, desc) {
    FontOf(ParseFont(desc.settings.Find("font")));
}

bool Button::Create(HWND parent) {
    DWORD style = BS_CENTER | BS_VCENTER;
    style |= desc_.settings.Flag("default") ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (!CreateStandardWindow("BUTTON", parent, style, 0, desc_.settings.String("text").c_str()))
        return false;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_), FALSE);
    return true;
}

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
