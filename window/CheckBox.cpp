/*
 * Wraps the platform's check box, whose check mark and caption live in the window itself and are
 * read and written there. The constructor prepares font and colours, Create applies the initial
 * state, and OnReflected supplies the colours at each paint and raises clicks.
 */
#include "window/CheckBox.h"

const KindInfo CheckBox::kKind{"CheckBox", kMembers, MakeControl<CheckBox>};

CheckBox::CheckBox(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    const Settings& s = desc.settings;
    FontOf(ParseFont(s.Find(kFont)));
    textColour_ = s.Colour(kColour, RGB(0, 0, 0));
    // Kept as a member because the system paints with the handle after OnReflected has returned it
    // and does not delete it.
    background_.reset(CreateSolidBrush(s.Colour(kBackground, GetSysColor(COLOR_BTNFACE))));
}

bool CheckBox::Create(HWND parent) {
    // An ordinary box (not push-like, not flat), caption left-aligned on its right.
    if (!CreateStandardWindow(L"BUTTON", parent, BS_CHECKBOX | BS_LEFT | BS_VCENTER, 0,
                              desc_.settings.String(kCaption)))
        return false;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_), FALSE);
    SendMessageW(hwnd_, BM_SETCHECK, desc_.settings.Flag(kChecked) ? BST_CHECKED : BST_UNCHECKED, 0);
    return true;
}

// High contrast is asked for on each message, so a change takes effect at the next paint; the
// system colours then replace the configured ones.
std::optional<LRESULT> CheckBox::OnReflected(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
        HDC hdc = reinterpret_cast<HDC>(wParam);
        bool contrast = form_.HighContrast();
        SetTextColor(hdc, contrast ? GetSysColor(COLOR_WINDOWTEXT) : textColour_);
        SetBkColor(hdc, GetSysColor(contrast ? COLOR_WINDOW : COLOR_BTNFACE));
        SetBkMode(hdc, TRANSPARENT);
        if (!contrast) return reinterpret_cast<LRESULT>(background_.get());
        // The stock DC brush paints in the colour set on this DC, so the colour must be set before
        // the brush is returned.
        SetDCBrushColor(hdc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    }
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        // A plain (not automatic) box: a click raises the event and changes nothing.
        form_.Raise(this, kEventClick);
        return 0;
    }
    return std::nullopt;
}

PropertyValue CheckBox::ReadOwn(int index) const {
    if (index == kChecked) return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (index != kCaption) return {};
    return ReadWindowText();
}

void CheckBox::WriteOwn(int index, const PropertyInput& value) {
    if (index == kCaption) WriteWindowText(AsText(value));
    // BM_SETCHECK sends no click notification, so setting the property raises no event.
    if (index == kChecked) SendMessageW(hwnd_, BM_SETCHECK, AsBool(value) ? BST_CHECKED : BST_UNCHECKED, 0);
}
